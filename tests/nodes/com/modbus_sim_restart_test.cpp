// The demonstration's Modbus TCP simulator started again at once on the port
// its last run served: the port is still held in TIME-WAIT by that run's
// connection, and the new run must serve it all the same.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

pid_t StartSimulator(int port) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    const std::string script = std::string(QEL_TEST_SOURCE_DIR) + "/tools/modbus_sim.py";
    const std::string p = std::to_string(port);
    execl("/usr/bin/python3", "python3", script.c_str(), p.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// A read of input register 0 of unit 1 answered; false when the simulator
// ended or gave no answer within the deadline. The connection is left open
// when keep is given, so that the simulator's end closes it first.
bool Answers(pid_t sim, int port, int* keep = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(sim, &status, WNOHANG) == sim) return false;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
      const unsigned char read[] = {0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 1};
      unsigned char reply[16];
      pollfd p{s, POLLIN, 0};
      if (send(s, read, sizeof read, 0) == sizeof read && poll(&p, 1, 10000) > 0 &&
          recv(s, reply, sizeof reply, 0) >= 9 && reply[7] == 4) {
        if (keep) *keep = s;
        else close(s);
        return true;
      }
    }
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void Stop(pid_t sim) {
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
}

TEST(ModbusSimulator, StartedAgainAtOnceServesThePortItsLastRunHeld) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const int port = FreePort();
  const pid_t first = StartSimulator(port);
  int held = -1;
  ASSERT_TRUE(Answers(first, port, &held));
  Stop(first);  // its end closes the connection first: the port is in TIME-WAIT
  close(held);
  const pid_t second = StartSimulator(port);
  EXPECT_TRUE(Answers(second, port)) << "the simulator restarted on port " << port << " did not serve it";
  Stop(second);
}

}  // namespace
