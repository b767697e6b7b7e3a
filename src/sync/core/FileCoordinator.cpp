/*
 * Supplies coordinations that grant access at once: the accessor runs on the calling thread with
 * the given paths, and the atomic flag is the only state that coordinate() and cancel() share.
 */
#include "sync/core/FileCoordinator.h"

#include <atomic>

namespace lk {

const QString FileCoordination::ErrorDomain = QStringLiteral("LKFileCoordinationErrorDomain");

namespace {

class PassThroughCoordination : public FileCoordination
{
public:
    bool coordinate(const std::vector<Item> &items, const std::function<void(const QStringList &)> &accessor,
                    Error *error) override
    {
        // Read once, so a cancel() arriving after this check lets the accessor finish.
        if (m_cancelled.load()) {
            if (error)
                *error = Error::withDescription(ErrorDomain, CancelledError,
                                                QStringLiteral("The file coordination was cancelled."));
            return false;
        }
        QStringList paths;
        for (const Item &item : items)
            paths << item.path;
        accessor(paths);
        return true;
    }
    void cancel() override { m_cancelled.store(true); }

private:
    // Not reset, so a cancelled coordination refuses later calls too.
    std::atomic<bool> m_cancelled{false};
};

} // namespace

std::shared_ptr<FileCoordination> PassThroughFileCoordinator::makeCoordination()
{
    return std::make_shared<PassThroughCoordination>();
}

} // namespace lk
