#include "common/qtext.h"
