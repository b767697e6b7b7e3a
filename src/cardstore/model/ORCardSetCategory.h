#pragma once

#include <QString>
#include <QStringList>

namespace lk::cardstore {

// One entry of the store browser's category list: the first tag is sent to
// the service, the others filter the results.
struct ORCardSetCategory
{
    QString name;
    QStringList tags;
};

} // namespace lk::cardstore
