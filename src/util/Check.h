#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCheck)

// For an invariant that must hold but whose breach must not end the program: the place is
// logged and `action` recovers (return, continue, a default value).
//     CHECK(task, return);
#define CHECK(condition, action)                                                                   \
    if (!(condition)) {                                                                            \
        qCCritical(lcCheck, "CHECK failed: %s at %s:%d", #condition, __FILE__, __LINE__);          \
        action;                                                                                    \
    } else                                                                                         \
        ((void)0)
