#pragma once

#include "devicesync/discovery/LKServiceBrowser.h"

#include <memory>

namespace lk {

// The service browser over the Avahi daemon (libavahi-client), its polling
// run by the Qt event loop. Without a daemon it fails at once with a reason
// the devices pane shows.
class LKAvahiServiceBrowser : public LKServiceBrowser
{
public:
    LKAvahiServiceBrowser();
    ~LKAvahiServiceBrowser() override;

    void searchForServices(const QString &type, const QString &domain) override;
    void resolve(const LKResolvedService &service, int timeoutSeconds) override;
    void stop() override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace lk
