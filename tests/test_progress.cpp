// The progress line on a terminal and the messages written while it is on
// the screen: a message is never glued to the end of the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "run/progress.h"
#include "run/options.h"
#include "test_support.h"

// A child process whose standard error is a terminal draws the line, then
// reports an error: the line is erased before the message.
TEST(ProgressLine, ErrorMessageErasesTheLineFirst) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
        progress *p = progress_create(TARVO_PROGRESS_AUTO, 10, -1.0, monotonic_seconds(), 0);
        usleep(300000);   // past the first redraw interval
        progress_update(p, 4, 0.5f, 0.25f);
        tv_error("Error writing file: %s", "x.txt");
        progress_delete(p);
        tv_error("after");
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string screen = drain_and_close(master);
    // The terminal turns each line feed into a carriage return and a line feed.
    EXPECT_TRUE(std::regex_match(screen, std::regex("\rgeneration 4/10  score 0\\.5000  S3 0\\.2500  elapsed "
                                                    "[0-9:]+  left [0-9:]+\033\\[K\r\033\\[KError writing file: "
                                                    "x\\.txt\r\nafter\r\n")))
        << screen;
}
