// The writer hands the file one whole line per write, as the line ends: a
// socket that keeps each write as one record shows where every write began.
#include "writer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tr_info.h"

namespace treegen {
namespace {

TEST(Writer, EveryLineIsOneWriteEndingInCrLf) {
  srand(1000);
  MinSize = size = 5;
  MaxSize = 9;
  Step = 2;
  count = 1;
  TreeCount = 0;
  CreateFirst();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  lib = ends[0];
  WriteCountLine(3);
  OutTree();
  close(ends[0]);
  lib = kNoFile;
  ReleaseTree();
  std::vector<std::string> writes;
  char record[256];
  for (ssize_t n; (n = read(ends[1], record, sizeof record)) > 0;) {
    writes.emplace_back(record, static_cast<std::size_t>(n));
  }
  close(ends[1]);
  const std::vector<std::string> lines{"3\r\n",     "tree1\r\n", "5\r\n",     "2 3 0\r\n",
                                       "1 4 0\r\n", "1 0\r\n",   "2 5 0\r\n", "4 0\r\n",
                                       "*\r\n",     "0\r\n",     "\r\n"};
  EXPECT_EQ(writes, lines);
}

}  // namespace
}  // namespace treegen
