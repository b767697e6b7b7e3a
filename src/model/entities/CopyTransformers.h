#pragma once

#include <QHash>
#include <QString>

#include <memory>

namespace lk {

class ValueTransformer;

// Transformers that stand in, for one copy or one read of a property list,
// for the ones registered under the same names. Whoever copies notes with a
// folder of its own (the pasteboard, the archive importer and exporter)
// passes its transformer here rather than registering it process-wide,
// where two operations at once would swap each other's folders.
using CopyTransformers = QHash<QString, std::shared_ptr<const ValueTransformer>>;

} // namespace lk
