#include "objectstore/KeyValueCoding.h"
