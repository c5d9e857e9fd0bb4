/*
 * Tests file access from the bottom up: a file held in memory and one on disk with largely the
 * same calls, then helpers that read or write whole files, and last an owner that deletes its file
 * when it goes out of scope. The memory tests need no disk, and the others each work in a test
 * folder of their own. Results follow one pattern: 0, a position or a size for success, 1 for
 * conditions such as a closed file or the end of the data, and -1 for errors. Read and Write
 * report the bytes moved through their last argument, which Write also accepts as null.
 */
#include "util/FileIO.h"
#include "TestSupport.h"
#include "util/FileOps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

namespace {

TEST(CMemoryFileIO, GrowsInStepsAndZeroesTheGap) {
    CMemoryFileIO file(1024);
    const QByteArray data(1500, 'x');
    uint32_t done = 0;
    ASSERT_EQ(file.Write(data.constData(), 1500, &done), 0);
    EXPECT_EQ(done, 1500u);
    // Capacity grows in whole steps: 1500 bytes need two steps of 1024, which makes 2048.
    EXPECT_EQ(file.Capacity(), 2048u);
    EXPECT_EQ(file.Size(), 1500u);

    // Seeking past the end is allowed. The write that follows starts at 3000, so the size becomes
    // 3010, the capacity three steps, and bytes 1500 to 2999 become content nobody wrote.
    EXPECT_EQ(file.Seek(3000, 0), 3000);
    ASSERT_EQ(file.Write("0123456789", 10, &done), 0);
    EXPECT_EQ(file.Size(), 3010u);
    EXPECT_EQ(file.Capacity(), 3072u);
    for (int i = 1500; i < 3000; ++i)
        ASSERT_EQ(file.Buffer()[i], 0) << i;
    // The unused room behind the content, bytes 3010 to 3071, must be zero as well, so code
    // reading the buffer as text finds an end there.
    for (uint32_t i = file.Size(); i < file.Capacity(); ++i)
        ASSERT_EQ(file.Buffer()[i], 0) << i;
}

TEST(CMemoryFileIO, ReadsToTheEndAndBeyond) {
    CMemoryFileIO file(16);
    file.Write("abcdef", 6, nullptr);
    file.SeekTo(2);
    char buf[16] = {};
    uint32_t done = 0;
    // Only four bytes are left from position 2. A short read is a success, and done tells how many
    // bytes of the buffer count.
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::memcmp(buf, "cdef", 4), 0);
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), 0); // exactly at the end
    EXPECT_EQ(done, 0u);
    file.SeekTo(10);
    // Position 10 lies past the six bytes held, which gives 1, unlike the position exactly at the
    // end.
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), 1); // beyond the end
    // A read of zero bytes counts as an error, not as an empty success.
    EXPECT_EQ(file.Read(buf, 0, &done), -1);
    EXPECT_EQ(file.Seek(-1, 0), -1);
    // Origin 2 counts from the end, so -2 lands on 6 - 2 = 4. An unknown origin such as 7 is
    // refused.
    EXPECT_EQ(file.Seek(-2, 2), 4);
    EXPECT_EQ(file.Seek(0, 7), -1);
}

TEST(CMemoryFileIO, CannotGrowWithStepZero) {
    CMemoryFileIO file(0);
    // Starts at 7 so that the check below proves the failed write sets the count to 0.
    uint32_t done = 7;
    EXPECT_EQ(file.Write("a", 1, &done), -1);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(file.SetSize(10), -1);
}

TEST(CMemoryFileIO, SetSizeCopyAndClose) {
    CMemoryFileIO a(8), b(8);
    a.Write("hello world", 11, nullptr);
    EXPECT_EQ(a.SetSize(5), 5);
    // SetSize also moves the position: the write left it at 11, and it now stands at the new end.
    EXPECT_EQ(a.Tell(), 5);
    EXPECT_EQ(a.Buffer()[5], 0); // the cut tail reads as zero again
    EXPECT_EQ(b.CopyFrom(a), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.Buffer()), b.Size()), "hello");
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(b.Size(), 0u);
    // Close gives up the buffer, so a pointer taken from Buffer() earlier must not be used after
    // it.
    EXPECT_EQ(b.Buffer(), nullptr);
}

TEST(CDiskFileIO, ReadWriteSeekAndEndOfFile) {
    const QString path = MakeTestFolder(QStringLiteral("disk")) + QStringLiteral("/f.bin");
    CDiskFileIO file;
    // On a closed file Read is an error, while Close and Flush answer 1 because there is nothing
    // to do.
    EXPECT_EQ(file.Read(nullptr, 1, nullptr), -1); // closed
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Flush(), 1);
    ASSERT_EQ(file.Open(path, O_RDWR | O_CREAT | O_TRUNC), 0);
    uint32_t done = 0;
    ASSERT_EQ(file.Write("abcdef", 6, &done), 0);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(file.GetSize(), 6);
    EXPECT_EQ(file.Tell(), 6);
    char buf[8];
    // The write left the position at the end. The disk file reports that with 1, where the memory
    // file returns 0 with no bytes, so a read loop for both must look at done too.
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), 1);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(file.SeekTo(1), 1);
    EXPECT_EQ(file.Read(buf, 2, &done), 0);
    EXPECT_EQ(QByteArray(buf, 2), "bc");
    EXPECT_EQ(file.SetSize(3), 3);
    EXPECT_EQ(file.Flush(), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadBytes(path), "abc");
    EXPECT_EQ(file.Open(path + QStringLiteral(".missing"), O_RDONLY), -1);
    // A failed Open leaves the object closed, so it needs no Close.
    EXPECT_FALSE(file.IsOpen());
}

TEST(ReadFileBytes, EmptyHugeMissingAndZeroBytes) {
    const QString folder = MakeTestFolder(QStringLiteral("bytes"));
    QByteArray out("untouched");
    WriteBytes(folder + QStringLiteral("/empty"), QByteArray());
    // An empty file gives 1 and leaves the output as it was, so callers must not take old content
    // for the file's.
    EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("/empty"), out), 1);
    EXPECT_EQ(out, "untouched");

    // A sparse file one byte over the limit costs no disk space.
    const QString huge = folder + QStringLiteral("/huge");
    WriteBytes(huge, QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), kMaxTextFileBytes + 1), 0);
    EXPECT_EQ(ReadFileBytes(huge, out), 1);

    EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("/missing"), out), -1);

    // The length 5 is needed: without it the byte array would end at the zero byte.
    WriteBytes(folder + QStringLiteral("/nul"), QByteArray("ab\0cd", 5));
    EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("/nul"), out), 0);
    // The text ends at the first zero byte, and the call still reports success.
    EXPECT_EQ(out, "ab");
}

TEST(TextLines, WrittenWithCrLfAfterEachLine) {
    const QString folder = MakeTestFolder(QStringLiteral("lines"));
    ASSERT_EQ(WriteTextLines(folder + QStringLiteral("/out.txt"), {"a", "b"}, QString()), 0);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/out.txt")), "a\r\nb\r\n");
    // A null text is refused before the file is created.
    EXPECT_EQ(WriteTextFile(folder + QStringLiteral("/none.txt"), QString()), -1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/none.txt")));
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
    const QString folder = MakeTestFolder(QStringLiteral("atomic"));
    const QString path = folder + QStringLiteral("/list");
    WriteBytes(path, "old content");
    ASSERT_EQ(WriteFileAtomically(path, "new"), 0);
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"list"});
    // A missing folder is an error and is not created on the way.
    EXPECT_EQ(WriteFileAtomically(folder + QStringLiteral("/no/such/folder/f"), "x"), -1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"list"});
}

TEST(WriteFileAtomically, WritesThroughASymbolicLinkAndKeepsIt) {
    // A configuration file kept elsewhere (by a dotfiles manager) and linked in place.
    const QString folder = MakeTestFolder(QStringLiteral("linked"));
    QDir().mkpath(folder + QStringLiteral("/dotfiles"));
    const QString target = folder + QStringLiteral("/dotfiles/mimeapps.list");
    WriteBytes(target, "old");
    const QString link = folder + QStringLiteral("/mimeapps.list");
    // The link's target is relative, so it has to be resolved against the link's own folder, not
    // the working directory.
    ASSERT_TRUE(QFile::link(QStringLiteral("dotfiles/mimeapps.list"), link));
    ASSERT_EQ(WriteFileAtomically(link, "new"), 0);
    // Renaming a new file over the link's own path would replace the link by a plain file and
    // leave the target with its old content.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{"mimeapps.list"});
    EXPECT_EQ(QDir(folder + QStringLiteral("/dotfiles")).entryList(QDir::Files),
              QStringList{"mimeapps.list"});
}

TEST(CAutoDeleteFile, DeletesOnceOrGivesUpAfterTheTimeOut) {
    const QString folder = MakeTestFolder(QStringLiteral("autodelete"));
    // The owner works in its destructor, so the inner braces end its life before the file is
    // looked for. The second argument decides whether it deletes at all.
    const QString plain = folder + QStringLiteral("/plain");
    WriteBytes(plain, "x");
    { CAutoDeleteFile owner(plain, true, false); }
    EXPECT_FALSE(QFile::exists(plain));

    const QString kept = folder + QStringLiteral("/kept");
    WriteBytes(kept, "x");
    { CAutoDeleteFile owner(kept, false, true); }
    EXPECT_TRUE(QFile::exists(kept));

    // A folder with something in it cannot be removed: it stands for a file that stays
    // locked, and the owner must give up without throwing.
    const QString stuck = folder + QStringLiteral("/stuck");
    QDir().mkpath(stuck + QStringLiteral("/inside"));
    {
        CAutoDeleteFile owner(stuck, true, true);
        // Limits how long the destructor keeps trying. It must be set before the scope ends, and
        // an exception leaving the destructor would end the program.
        owner.TimeoutMs = 300;
    }
    EXPECT_TRUE(QFile::exists(stuck));
}

} // namespace
