#include "study/slideshow/StudyRandom.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <cstdlib>

namespace lk {

void seedStudyRandomGenerator()
{
    // The system's entropy source; the clock alone would give two programs
    // started in the same millisecond the same order.
    seedStudyRandomGenerator(QRandomGenerator::system()->generate() ^
                             static_cast<unsigned int>(QDateTime::currentMSecsSinceEpoch()));
}

void seedStudyRandomGenerator(unsigned int seed)
{
    std::srand(seed);
}

} // namespace lk
