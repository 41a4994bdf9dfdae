// The helper process: this test program started again in the role "worker-test" answers the
// requests below. Answers come back whole from one helper; a fault ends the helper only, and the
// next call starts another; a forked caller gets a helper of its own.
#include "platform/d3dx9/worker_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 131 % 251);
  return bytes;
}

std::string Answer(const std::string& request) {
  static int served = 0;  // the helper's own count
  ++served;
  if (request == "count") return std::to_string(served);
  if (request == "pid") return std::to_string(getpid());
  if (request == "big") return Pattern(3 << 20);
  if (request == "segv") std::raise(SIGSEGV);
  if (request == "abort") std::abort();
  if (request == "exit") _exit(5);
  if (request == "throw") throw 1;
  if (request == "grow" || request == "spin" || request == "bounded") {
    // Each bound far from what the other case reaches, so that a loaded machine changes nothing.
    const bool grow = request == "grow";
    return d3dx::AnswerWithin(grow ? 16u << 20 : 1u << 30, grow ? 20000 : 300, "over memory", "over time", [&request] {
      std::vector<std::unique_ptr<char[]>> held;
      for (int i = 0; request != "bounded" && i < 100000; ++i) {
        if (request == "grow") {
          held.emplace_back(new char[1u << 20]);
          std::memset(held.back().get(), 'a' + i % 26, 1u << 20);  // touched: resident
        } else {
          for (volatile int spin = 0; spin < 1000000; spin = spin + 1) {
          }
        }
      }
      // The answer reads what was held, so that nothing above can be left out.
      return std::string("within") + (held.empty() ? "" : std::string(1, held.back()[7]));
    });
  }
  return "echo:" + request;
}

__attribute__((constructor)) void ServeTheTestRole() { d3dx::ServeIfWorker("worker-test", Answer); }

std::string Ask(d3dx::WorkerProcess* worker, const std::string& request, int* signal = nullptr) {
  std::string reply;
  int ended = -1;
  EXPECT_EQ(d3dx::WorkerCallResult::kReturned, worker->Call(request, &reply, &ended)) << request;
  if (signal) *signal = ended;
  return reply;
}

TEST(WorkerProcess, AnswersComeBackWholeFromOneHelper) {
  d3dx::WorkerProcess worker("worker-test");
  EXPECT_EQ(-1, worker.HelperId());
  EXPECT_EQ("1", Ask(&worker, "count"));
  const pid_t helper = worker.HelperId();
  EXPECT_GT(helper, 0);
  EXPECT_EQ(std::to_string(helper), Ask(&worker, "pid"));
  // Both ways bigger than a socket's buffers.
  EXPECT_TRUE(Ask(&worker, "big") == Pattern(3 << 20));
  const std::string request = Pattern(5 << 20);
  EXPECT_TRUE(Ask(&worker, request) == "echo:" + request);
  EXPECT_EQ("", Ask(&worker, "").substr(5));
  EXPECT_EQ("6", Ask(&worker, "count"));
  EXPECT_EQ(helper, worker.HelperId());
}

TEST(WorkerProcess, AFaultEndsTheHelperOnlyAndTheNextCallStartsAnother) {
  d3dx::WorkerProcess worker("worker-test");
  struct Case {
    const char* request;
    int signal;
  } cases[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"exit", 0}, {"throw", 0}};
  for (const Case& c : cases) {
    Ask(&worker, "count");
    const pid_t before = worker.HelperId();
    std::string reply = "stale";
    int signal = -1;
    EXPECT_EQ(d3dx::WorkerCallResult::kDied, worker.Call(c.request, &reply, &signal)) << c.request;
    EXPECT_EQ(c.signal, signal) << c.request;
    EXPECT_EQ("", reply) << c.request;
    EXPECT_EQ(-1, worker.HelperId());
    EXPECT_EQ(-1, waitpid(before, nullptr, WNOHANG)) << "the ended helper is reaped";
    EXPECT_EQ("1", Ask(&worker, "count")) << c.request;  // a new helper
    EXPECT_NE(before, worker.HelperId());
  }
}

// Waits until the helper has ended, leaving it for its owner to reap.
void AwaitEnd(pid_t helper) {
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, id_t(helper), &info, WEXITED | WNOWAIT));
}

TEST(WorkerProcess, AHelperThatEndedWhileIdleIsReplacedAndTheRequestServed) {
  d3dx::WorkerProcess worker("worker-test");
  for (int killedBy : {SIGKILL, SIGTERM}) {
    Ask(&worker, "count");
    const pid_t before = worker.HelperId();
    ASSERT_EQ(0, kill(before, killedBy));
    AwaitEnd(before);
    int signal = -1;
    EXPECT_EQ("1", Ask(&worker, "count", &signal)) << killedBy;  // a new helper answered
    EXPECT_EQ(0, signal) << "nothing died on this request";
    EXPECT_NE(before, worker.HelperId());
    EXPECT_EQ(-1, waitpid(before, nullptr, WNOHANG)) << "the ended helper is reaped, no zombie";
  }
  // One that takes the request and ends on it still fails that request.
  std::string reply;
  int signal = -1;
  EXPECT_EQ(d3dx::WorkerCallResult::kDied, worker.Call("segv", &reply, &signal));
  EXPECT_EQ(SIGSEGV, signal);
}

// Work past its memory or time is answered by the helper's watch, and the helper ends; work within
// both answers itself and the helper serves on.
TEST(WorkerProcess, WorkPastItsBoundsIsAnsweredAndEndsTheHelper) {
  d3dx::WorkerProcess worker("worker-test");
  const struct {
    const char* request;
    const char* answer;
    bool ends;
  } cases[] = {{"bounded", "within", false}, {"grow", "over memory", true}, {"spin", "over time", true}};
  for (const auto& c : cases) {
    Ask(&worker, "count");
    const pid_t helper = worker.HelperId();
    EXPECT_EQ(c.answer, Ask(&worker, c.request)) << c.request;
    if (c.ends) {
      EXPECT_EQ(-1, worker.HelperId()) << c.request;
      EXPECT_EQ("1", Ask(&worker, "count")) << "a new helper";
      AwaitEnd(helper);
      Ask(&worker, "count");
      EXPECT_EQ(-1, waitpid(helper, nullptr, WNOHANG)) << "reaped once it has ended, no zombie";
    } else {
      EXPECT_EQ(helper, worker.HelperId());
    }
  }
}

TEST(WorkerProcess, AForkedCallerStartsItsOwnHelper) {
  d3dx::WorkerProcess worker("worker-test");
  EXPECT_EQ("1", Ask(&worker, "count"));
  const pid_t helper = worker.HelperId();
  const pid_t child = fork();
  if (child == 0) {
    std::string reply;
    int signal = 0;
    const bool own = worker.Call("count", &reply, &signal) == d3dx::WorkerCallResult::kReturned && reply == "1" &&
                     worker.HelperId() != helper;
    _exit(own ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("2", Ask(&worker, "count"));  // the owner's helper served on, undisturbed
  EXPECT_EQ(helper, worker.HelperId());
}

}  // namespace
