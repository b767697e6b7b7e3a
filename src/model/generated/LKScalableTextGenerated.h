// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKNoteFacet;

namespace generated {

class LKScalableText : public lk::LKManagedObject
{
public:
    explicit LKScalableText(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString PlainStringKey;
    static const QString HtmlStringKey;
    static const QString FontFamilyKey;
    static const QString ScaleKey;
    static const QString AlignmentKey;
    static const QString TextColorKey;
    static const QString TextInputSourceIdKey;
    static const QString NoteFacetKey;

    QString plainString() const;
    void setPlainString(const QString &value);
    QString htmlString() const;
    void setHtmlString(const QString &value);
    QString fontFamily() const;
    void setFontFamily(const QString &value);
    int scale() const;
    void setScale(int value);
    int alignment() const;
    void setAlignment(int value);
    QVariant textColor() const;
    void setTextColor(const QVariant &value);
    QString textInputSourceId() const;
    void setTextInputSourceId(const QString &value);

    lk::LKNoteFacet *noteFacet() const;
    void setNoteFacet(lk::LKNoteFacet *value);

    // Registers lk::LKScalableText with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
