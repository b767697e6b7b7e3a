#include "ChildProcess.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>
#include <cstring>

namespace lk::test {

namespace {
const char *const RoleOption = "--larkspan-child-role";

QHash<QString, ChildRole> &roles()
{
    static QHash<QString, ChildRole> table;
    return table;
}
} // namespace

bool registerChildRole(const char *name, ChildRole role)
{
    roles().insert(QString::fromUtf8(name), std::move(role));
    return true;
}

std::unique_ptr<QProcess> startChild(const QString &role, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(),
                   QStringList{QString::fromLatin1(RoleOption), role} + arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    return process;
}

bool runChildRole(int argc, char **argv, int *status)
{
    if (argc < 3 || std::strcmp(argv[1], RoleOption) != 0)
        return false;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const auto role = roles().constFind(name);
    if (role == roles().cend()) {
        std::fprintf(stderr, "no child role named %s\n", argv[2]);
        *status = 120;
        return true;
    }
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    *status = (*role)(arguments);
    return true;
}

} // namespace lk::test
