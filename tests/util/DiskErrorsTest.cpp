/*
 * Checks disk error wording by running one parameterised test over pairs of an errno value and the
 * exact text DiskErrorText must return for it.
 */
#include "util/DiskErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

struct CErrorCase {
    int Error;
    QString Words;
};

class DiskErrorWords : public ::testing::TestWithParam<CErrorCase> {};

TEST_P(DiskErrorWords, SayWhatHappenedToTheDisk) {
    EXPECT_EQ(DiskErrorText(GetParam().Error), GetParam().Words);
}

// The EACCES text comes from strerror at run time, so that case does not depend on one C library's
// wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskErrorWords,
    ::testing::Values(CErrorCase{ENOSPC, "no space left on the disk"},
                      CErrorCase{EDQUOT, "the disk quota is used up"},
                      CErrorCase{EROFS, "the disk is read-only"},
                      // Anything else as the system says it.
                      CErrorCase{EACCES, QString::fromLocal8Bit(std::strerror(EACCES))}));

} // namespace
