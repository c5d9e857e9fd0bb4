/*
 * Defines, once for the program, the logging category CHECK reports to.
 */
#include "Check.h"

Q_LOGGING_CATEGORY(lcCheck, "corvala.check")
