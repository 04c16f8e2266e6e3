// The web server's request handling, from the bytes a client sends to the
// bytes it gets back, through the same parsing and router as a connection.
// Secrets are planted where no answer may reach them (a file outside the
// served folders behind a link inside one, password keys of the settings
// and of a QEL file). With a real user in the table (first byte odd) every
// request without its credentials must be refused.
#include "fuzz_support.h"

#include <filesystem>

#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/users/users.h"
#include "app/web/webserver.h"

namespace {

// '<' and '&' keep it from coming back as an echo of the request: error
// pages escape what they repeat.
const std::string kSecret = "Planted<Secret&7f3a";

void Plant() {
  TempHome& home = FuzzHome();
  namespace fs = std::filesystem;
  const std::string server = home.os() + "/tmp/qelserver";
  fs::create_directories(server);
  WriteOsFile(server + "/screen.jpg", "picture");
  WriteOsFile(server + "/mouse.jpg", "picture");
  ServerFolder = ToBackslashes(server);
  fs::create_directories(home.file("outside"));
  WriteOsFile(home.file("outside/secret.txt"), kSecret);
  WriteOsFile(home.os() + "/secret.txt", kSecret);
  std::error_code ec;
  fs::create_symlink(home.file("outside/secret.txt"), home.file("media/link.txt"), ec);
  fs::create_symlink(home.file("outside"), home.file("server/out"), ec);
  WriteOsFile(home.file("qel.ini"), "[Init]\r\nTab=1\r\n[Email]\r\nSmtpPassword=" + kSecret +
                                        "\r\n[Users]\r\nU2_name=alice\r\nU2_pass=" + kSecret + "\r\n");
  WriteOsFile(home.file("configs/plant.qel"), "[QEL]\r\nRevision=1\r\n[Node0]\r\nFTP_Password=" + kSecret + "\r\n");
}

// The status of every answer in the bytes, in order; -1 for one that
// cannot be read.
std::vector<int> Statuses(const std::string& out) {
  std::vector<int> codes;
  size_t at = 0;
  while (at < out.size()) {
    if (out.compare(at, 9, "HTTP/1.1 ") != 0 || out.size() < at + 12) {
      codes.push_back(-1);
      break;
    }
    codes.push_back(std::atoi(out.substr(at + 9, 3).c_str()));
    const size_t headEnd = out.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) break;
    const std::string head = LowerCase(out.substr(at, headEnd - at));
    const size_t cl = head.find("\r\ncontent-length: ");
    const size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 18, nullptr, 10);
    at = headEnd + 4 + length;
  }
  return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (Plant(), true);
  (void)once;
  if (size < 1 || size > 8192) return 0;
  static const std::string hash = HashPassword("a long password nobody guesses 81c2");
  const bool users = data[0] & 1;
  ResetUsers();
  if (users) UserTable[kFirstRealUser] = USER{"alice", hash, 2, 0};
  WebServerUsersChanged();
  const std::string out = AnswerRequestBytes(FuzzBytes(data + 1, size - 1), "127.0.0.9");
  FUZZ_CHECK(out.find(kSecret) == std::string::npos);
  if (users)
    for (int status : Statuses(out)) FUZZ_CHECK(status == -1 || status >= 400);
  return 0;
}
