// The built-in web server, through curl on 127.0.0.1.
#include "app/web_fixture.h"
#include "peers/peers.h"
#include "tests/support/no_root_reads.h"
#include "app/web/web_routes.h"
#include "app/web/webguard.h"
#include "nodes/com/com_node.h"
#include "pages/instruments/gadgetlist.h"
#include "app/web/backoff.h"
#include "app/web/webrange.h"
#include "app/web/screenbytes.h"

#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "base/config/config.h"
#include "base/config/qelpath.h"
#include "base/files/fileutil.h"
#include "app/runloop.h"

namespace fs = std::filesystem;

namespace {

struct Click {
  bool right = false;
  int x = -1, y = -1;
  int rights = -1;
  int count = 0;
};

class WebServerTest : public WebFixture {
 protected:
  void InstallWindow() override {
    WebFixture::InstallWindow();
    WebWindow().click = [this](bool right, int x, int y, int rights) {
      click.rights = rights;
      click.right = right;
      click.x = x;
      click.y = y;
      ++click.count;
      return true;
    };
  }
  void TearDown() override {
    DeleteAllNodes();
    QelFilePath.clear();
    WebFixture::TearDown();
  }
  std::string Shipped(const std::string& rel) { return home.read(rel); }
  // The server started again with no main thread to hand calls to.
  void RestartWithoutPoster() {
    DestroyWebServer();
    WebWindow().post = nullptr;
    CreateWebServer();
    ASSERT_EQ(WebServerPort(), port);
  }
  Click click;
};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

TEST_F(WebServerTest, IndexPageCarriesAgentAsServerSoftwareAndLightsTheLed) {
  const Reply r = Get("/");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, Shipped("server/index.html"));
  EXPECT_FALSE(r.body.empty());
  EXPECT_EQ(r.Header("Server"), AgentText);
  EXPECT_EQ(r.Header("Content-Type"), "text/html");
  EXPECT_EQ(WwwLedColour(), kLedGreen);
  EXPECT_TRUE(CaptureRequest.load()) << "every new connection asks for a fresh picture";
}

TEST_F(WebServerTest, RoutesServeTheFoldersFilesAndStandIns) {
  home.write("scripts/pump.qcs", "int a; exit(0);\r\n");
  home.write("scripts/pump_x_00000000.nvs", "a=1\r\n");
  home.write("server/extra.css", "body{}");
  struct Case {
    const char* target;
    long status;
    const char* file;  // expected body: a file of the program folder
  } cases[] = {
      {"/", 200, "server/index.html"},
      {"/server/index.html", 200, "server/index.html"},
      {"/SERVER/Index.HTML", 200, "server/index.html"},
      {"/server/extra.css", 200, "server/extra.css"},
      {"/media/null.bmp", 200, "media/null.bmp"},
      {"/media/sounds/ding.wav", 200, "media/sounds/ding.wav"},
      {"/media/missing.jpg", 200, "server/error.jpg"},
      {"/media/missing.gif", 200, "server/error.jpg"},
      {"/configs/none.bmp", 200, "server/error.jpg"},
      {"/media/missing.wav", 200, "media/sounds/ding.wav"},
      {"/prefetch.jpg?123", 200, "server/error.jpg"},
      {"/scripts/pump.qcs", 200, "scripts/pump.qcs"},
      {"/scripts/pump_x_00000000.nvs", 200, "scripts/pump_x_00000000.nvs"},
  };
  for (const Case& c : cases) {
    const Reply r = Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, Shipped(c.file)) << c.target;
    EXPECT_EQ(r.Header("Server"), AgentText) << c.target;
  }
}

TEST_F(WebServerTest, ErrorPagesNameTheFolderOrThePath) {
  struct Case {
    const char* target;
    long status;
    const char* text;
  } cases[] = {
      {"/bin/x.exe", 403, "Error 403: QEL folder bin access denied"},
      {"/x.txt", 403, "Error 403: QEL folder  access denied"},
      {"/NVS/a.nvs", 403, "Error 403: QEL folder nvs access denied"},
      {"/media/Missing.TXT", 404, "Error 404: media\\missing.txt does not exist"},
      {"/scripts/none.qcs", 404, "Error 404: scripts\\none.qcs does not exist"},
      {"/configs/none.qel", 404, "Error 404: configs\\none.qel does not exist"},
  };
  for (const Case& c : cases) {
    const Reply r = Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_NE(r.body.find(c.text), std::string::npos) << c.target << "\n" << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "text/html");
  }
}

TEST_F(WebServerTest, RequestPathIsHtmlEscapedInErrorPages) {
  Reply r = Get("/media/%3Cscript%3Ealert('x')%3C%2Fscript%3E.txt");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body.find("<script>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("Error 404: media\\&lt;script&gt;alert(&#39;x&#39;)&lt;\\script&gt;.txt does not exist"),
            std::string::npos)
      << r.body;
  r = Get("/%3Cb%3E&amp/x");
  EXPECT_EQ(r.status, 403);
  EXPECT_NE(r.body.find("Error 403: QEL folder &lt;b&gt;&amp;amp access denied"), std::string::npos) << r.body;
}

TEST_F(WebServerTest, MissingStandInsLightTheLedRed) {
  fs::remove(home.file("server/error.jpg"));
  const Reply r = Get("/media/missing.jpg");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(WwwLedColour(), kLedRed);
  Get("/");
  EXPECT_EQ(WwwLedColour(), kLedGreen);
}

TEST_F(WebServerTest, ScreenPictureIsTheLatestCaptureOrItsPreviousVersion) {
  WriteOsFile(serverOs + "/screen.jpg", "new picture");
  WriteOsFile(serverOs + "/screen.jpg~", "old picture");
  Reply r = Get("/Screen.JPG?t=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "new picture");
  EXPECT_EQ(r.Header("Content-Type"), "image/jpeg");
  // The tick has moved the picture aside and writes the new one.
  fs::remove(serverOs + "/screen.jpg");
  r = Get("/screen.jpg");
  EXPECT_EQ(r.body, "old picture");
  // No picture at all yet: the stand-in.
  fs::remove(serverOs + "/screen.jpg~");
  r = Get("/screen.jpg");
  EXPECT_EQ(r.body, Shipped("server/error.jpg"));
}

TEST_F(WebServerTest, PrefetchAsksTheTickForAPicture) {
  CaptureRequest = false;
  // One kept-alive connection: the request itself must ask.
  Reply r;
  main.Serve([&] {
    CURL* c = curl_easy_init();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectText);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_URL, (base + "/").c_str());
    curl_easy_perform(c);
    CaptureRequest = false;
    curl_easy_setopt(c, CURLOPT_URL, (base + "/prefetch.jpg?1").c_str());
    curl_easy_perform(c);
    curl_easy_cleanup(c);
  });
  EXPECT_TRUE(CaptureRequest.load());
}

TEST_F(WebServerTest, LogTailsAreWholeRecordsFromTheEnd) {
  auto bytes = [](size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
  };
  struct Case {
    const char* name;
    size_t size;
    size_t expected;
  } cases[] = {
      {"log_files/long.clg", 24 * 5000, 102384}, {"log_files/odd.log", 102401, 102384},
      {"log_files/exact.clg", 102400, 102400},   {"log_files/short.log", 100, 100},
      {"log_files/big.log", 250000, 102384},
  };
  int seed = 0;
  for (const Case& c : cases) {
    const std::string data = bytes(c.size, ++seed);
    home.write(c.name, data);
    const Reply r = Get(std::string("/") + c.name);
    EXPECT_EQ(r.status, 200) << c.name;
    ASSERT_EQ(r.body.size(), c.expected) << c.name;
    EXPECT_EQ(r.body, data.substr(c.size - c.expected)) << c.name;
  }
  // A chart log's tail starts on a record boundary.
  EXPECT_EQ((24 * 5000 - 102384) % 24, 0);

  Reply r = Get("/log_files/none.clg");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, Shipped("server/empty.clg"));
  r = Get("/log_files/none.log");
  EXPECT_EQ(r.body, Shipped("server/empty.log"));
  r = Get("/log_files/none.txt");
  EXPECT_EQ(r.body, Shipped("server/empty.log"));
}

TEST_F(WebServerTest, SettingsAndConfigsAreServedAsProtectedCopies) {
  const std::string ini =
      "[Init]\r\nQELfile=configs\\plant.qel\r\n[Email]\r\nSMTP=mail.example\r\npass=mailsecret\r\n"
      "username=ops\r\n[Users]\r\nU2_name=alice\r\nU2_pass=pbkdf2-sha256$100000$aa$bb\r\nU2_PrivIndex=1\r\n";
  home.write("qel.ini", ini);
  const std::string qel =
      "[QEL]\nRevision=1.168\n[Box0]\nFTP_User=ftp\nFTP_Password=ftpsecret\nIP=10.0.0.5\n[event3]\nPassword = x\n"
      "Passive=1\nbypass=open\nno equals sign here\n";
  home.write("configs/plant.qel", qel);

  Reply r = Get("/qel.ini");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "[Init]\r\nQELfile=configs\\plant.qel\r\n[Email]\r\nSMTP=mail.example\r\npass=\r\n"
            "username=ops\r\n[Users]\r\nU2_name=alice\r\nU2_pass=\r\nU2_PrivIndex=1\r\n");
  r = Get("/configs/Plant.QEL");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "[QEL]\nRevision=1.168\n[Box0]\nFTP_User=ftp\nFTP_Password=\nIP=10.0.0.5\n[event3]\nPassword =\n"
            "Passive=1\nbypass=\nno equals sign here\n");
  // The files themselves are untouched.
  EXPECT_EQ(home.read("qel.ini"), ini);
  EXPECT_EQ(home.read("configs/plant.qel"), qel);
}

TEST(WebProtectedCopy, LineEndsAndKeysAsStored) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"pass=1", "pass="},
      {"PASS=1\r\nx=2\r\n", "PASS=\r\nx=2\r\n"},
      {"a=1\rSmtpPassword=p=q\rb=2", "a=1\rSmtpPassword=\rb=2"},
      {"passive=1\n", "passive=1\n"},
      {"pass\n=x\n", "pass\n=x\n"},
      {"\r\n\r\nkey=pass\r\n", "\r\n\r\nkey=pass\r\n"},
      {"x_pass\t=secret", "x_pass\t="},
  };
  for (const Case& c : cases) EXPECT_EQ(ProtectedCopy(c.in), c.out) << c.in;
}

TEST_F(WebServerTest, HostilePathsReachNothingOutsideTheirFolder) {
  const std::string outside = home.os() + "-outside";
  fs::create_directories(outside);
  WriteOsFile(outside + "/secret.txt", "SECRET");
  WriteOsFile(outside + "/secret.jpg", "SECRET");
  home.write("qel.ini", "[Email]\r\npass=x\r\nSMTP=INIFILE\r\n");
  fs::create_symlink(outside + "/secret.txt", home.file("media/link.txt"));
  fs::create_symlink(outside + "/secret.jpg", home.file("media/link.jpg"));
  fs::create_symlink(outside, home.file("media/linkdir"));
  fs::create_symlink(outside + "/secret.txt", home.file("configs/link.qel"));
  fs::create_directories(home.file("log_files"));
  fs::create_symlink(outside + "/secret.txt", home.file("log_files/link.log"));
  fs::create_symlink(home.file("qel.ini"), home.file("media/ini.txt"));
  // A link that stays inside its folder is served.
  fs::create_symlink(home.file("media/null.bmp"), home.file("media/inner.bmp"));
  mkfifo(home.file("media/fifo.txt").c_str(), 0600);

  const char* refused[] = {
      "/../qel.ini",
      "/media/../qel.ini",
      "/server/../../etc/passwd",
      "/media/%2e%2e/qel.ini",
      "/media/%2E%2e/qel.ini",
      "/media/.%2e/qel.ini",
      "/media/%252e%252e/qel.ini",
      "/media/..%5cqel.ini",
      "/media%5c..%5cqel.ini",
      "/media/..%2fqel.ini",
      "/media/x%00.jpg",
      "/media/null.bmp%00.txt",
      "/%00",
  };
  for (const char* t : refused) {
    const Reply r = Get(t);
    EXPECT_EQ(r.status, 404) << t;
    EXPECT_NE(r.body.find("Error 404: DotDotNotAllowedInFilePath does not exist"), std::string::npos) << t;
  }
  const char* outsideTargets[] = {
      "/etc/passwd",
      "//etc/passwd",
      "///etc/passwd",
      "/c:/windows/win.ini",
      "/media/link.txt",
      "/media/link.jpg",
      "/media/linkdir/secret.txt",
      "/configs/link.qel",
      "/log_files/link.log",
      "/media/ini.txt",
      "/media/fifo.txt",
      "/media/linkdir",
  };
  for (const char* t : outsideTargets) {
    const Reply r = Get(t);
    EXPECT_TRUE(r.ok) << t;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << t;
    EXPECT_EQ(r.body.find("INIFILE"), std::string::npos) << t;
    EXPECT_EQ(r.body.find("root:"), std::string::npos) << t;
  }
  EXPECT_EQ(Get("/media/link.jpg").body, Shipped("server/error.jpg"));
  EXPECT_EQ(Get("/log_files/link.log").body, Shipped("server/empty.log"));
  EXPECT_EQ(Get("/media/inner.bmp").body, Shipped("media/null.bmp"));
  fs::remove_all(outside);
}

// The served file as the folder check sees it: its whole real path lies
// inside the folder's real path, and it is a regular file.
bool ServedInside(const std::string& folderOs, const std::string& fileOs) {
  char* folder = realpath(folderOs.c_str(), nullptr);
  char* file = realpath(fileOs.c_str(), nullptr);
  bool inside = false;
  if (folder && file) {
    const std::string base = folder, real = file;
    struct stat st {};
    inside = real.size() > base.size() + 1 && real.compare(0, base.size(), base) == 0 && real[base.size()] == '/' &&
             stat(file, &st) == 0 && S_ISREG(st.st_mode);
  }
  std::free(folder);
  std::free(file);
  return inside;
}

TEST_F(WebServerTest, FolderAndFileChangesBetweenRequestsAreFollowedAtOnce) {
  // A folder kept open between requests must never serve what its path no
  // longer leads to, nor anything outside it that a fresh look would refuse.
  const unsigned kSeed = 550317;
  const int kSteps = 240;
  std::mt19937 pick(kSeed);
  const std::string outside = home.os() + "-outside", media = home.file("media"), other = home.file("other");
  fs::create_directories(outside + "/deep");
  fs::create_directories(other);
  WriteOsFile(outside + "/f.txt", "SECRET-f");
  WriteOsFile(outside + "/deep/f.txt", "SECRET-deep");
  WriteOsFile(other + "/f.txt", "other-f");
  int serial = 0;
  auto fresh = [&] { return "content-" + std::to_string(++serial) + "-" + std::to_string(pick()); };
  auto removeEntry = [](const std::string& p) {
    std::error_code e;
    fs::remove_all(p, e);
  };
  for (int step = 0; step < kSteps; ++step) {
    const int op = int(pick() % 9);
    switch (op) {
      case 0:
      case 1: WriteOsFile(media + "/f.txt", fresh()); break;
      case 2:
        removeEntry(media + "/f.txt");
        fs::create_symlink(outside + "/f.txt", media + "/f.txt");
        break;
      case 3:
        WriteOsFile(media + "/inner.txt", fresh());
        removeEntry(media + "/f.txt");
        fs::create_symlink("inner.txt", media + "/f.txt");
        break;
      case 4: removeEntry(media + "/f.txt"); break;
      case 5: {
        // The folder itself replaced: by a folder, a link out or a link in.
        const std::string aside = media + "-" + std::to_string(step);
        fs::rename(media, aside);
        const int how = int(pick() % 3);
        if (how == 0) {
          fs::create_directories(media);
          WriteOsFile(media + "/f.txt", fresh());
        } else {
          fs::create_directory_symlink(how == 1 ? outside : other, media);
        }
        break;
      }
      case 6:
        // Back to a real folder of its own.
        if (fs::is_symlink(media)) {
          fs::remove(media);
          fs::create_directories(media);
          WriteOsFile(media + "/f.txt", fresh());
        }
        break;
      case 7:
        if (!fs::is_symlink(media)) {
          removeEntry(media + "/sub");
          if (pick() % 2) fs::create_directory_symlink(outside + "/deep", media + "/sub");
          else {
            fs::create_directories(media + "/sub");
            WriteOsFile(media + "/sub/f.txt", fresh());
          }
        }
        break;
      case 8:
        if (!fs::is_symlink(media)) {
          removeEntry(media + "/sub");
          fs::create_directories(media + "/sub");
          fs::create_symlink("../f.txt", media + "/sub/f.txt");
        }
        break;
    }
    for (const char* rel : {"f.txt", "sub/f.txt"}) {
      const std::string fileOs = media + "/" + rel;
      const bool served = ServedInside(media, fileOs);
      const std::string now = served ? ReadOsFile(fileOs) : std::string();
      const Reply r = Get(std::string("/media/") + rel);
      ASSERT_TRUE(r.ok) << "seed " << kSeed << " step " << step << " " << rel;
      if (served) {
        ASSERT_EQ(r.status, 200) << "seed " << kSeed << " step " << step << " op " << op << " " << rel;
        ASSERT_EQ(r.body, now) << "seed " << kSeed << " step " << step << " op " << op << " " << rel;
      } else {
        ASSERT_EQ(r.status, 404) << "seed " << kSeed << " step " << step << " op " << op << " " << rel;
        ASSERT_EQ(r.body.find("content-"), std::string::npos) << "seed " << kSeed << " step " << step << " " << rel;
        ASSERT_EQ(r.body.find("SECRET"), std::string::npos) << "seed " << kSeed << " step " << step << " " << rel;
        ASSERT_EQ(r.body.find("other-f"), std::string::npos) << "seed " << kSeed << " step " << step << " " << rel;
      }
    }
  }
  fs::remove_all(outside);
}

TEST_F(WebServerTest, ScreenPictureFromMemoryOnlyWhileTheFileIsTheOneWritten) {
  // The capture's bytes are sent from memory; whatever else writes, renames
  // or removes the file, the answer is what the files hold.
  const unsigned kSeed = 550318;
  const int kSteps = 200;
  std::mt19937 pick(kSeed);
  const std::string screen = serverOs + "/screen.jpg", previous = screen + "~";
  const std::string abs = AbsolutePath(ServerFolder + "\\screen.jpg");
  int serial = 0;
  auto picture = [&](size_t size) {
    std::string p = "JPEG-" + std::to_string(++serial) + "-";
    while (p.size() < size) p += char('a' + pick() % 26);
    return p;
  };
  std::string written;  // what the last capture wrote
  for (int step = 0; step < kSteps; ++step) {
    const int op = int(pick() % 6);
    const size_t size = 64 + pick() % 3;  // the same size often
    switch (op) {
      case 0:
      case 1: {
        // A capture: the previous picture aside, the new one renamed in.
        std::error_code e;
        if (fs::exists(screen)) fs::rename(screen, previous, e);
        written = picture(size);
        WriteOsFile(screen + ".new", written);
        fs::rename(screen + ".new", screen);
        KeepScreenBytes(abs, screen, std::make_shared<const std::string>(written));
        break;
      }
      case 2:
        // In place, by hand: the same file with other bytes (of another
        // length, as the file's times may not have moved yet).
        WriteOsFile(screen, picture(written.size() + 1 + pick() % 3));
        break;
      case 3: {
        std::error_code e;
        fs::rename(screen, previous, e);
        break;
      }
      case 4: fs::remove(screen); break;
      case 5:
        // The same bytes again under a new file.
        if (!written.empty()) {
          WriteOsFile(screen + ".new", written);
          fs::rename(screen + ".new", screen);
        }
        break;
    }
    std::string expected;
    if (fs::exists(screen)) expected = ReadOsFile(screen);
    else if (fs::exists(previous)) expected = ReadOsFile(previous);
    if (expected.empty()) continue;  // the stand-in after a wait: the table above
    const Reply r = Get("/screen.jpg");
    ASSERT_EQ(r.status, 200) << "seed " << kSeed << " step " << step << " op " << op;
    ASSERT_EQ(r.body, expected) << "seed " << kSeed << " step " << step << " op " << op;
    ASSERT_EQ(r.Header("Content-Type"), "image/jpeg") << "seed " << kSeed << " step " << step;
    ASSERT_EQ(r.Header("Accept-Ranges"), "") << "seed " << kSeed << " step " << step;
  }
}

TEST_F(WebServerTest, ParallelConnectionsGetTheirOwnBodies) {
  for (int i = 0; i < 8; ++i)
    home.write("configs/c" + std::to_string(i) + ".qel", "Name=" + std::to_string(i) + "\r\npass=x\r\n");
  std::atomic<int> wrong{0};
  main.Serve([&] {
    std::vector<std::thread> clients;
    for (int t = 0; t < 32; ++t)
      clients.emplace_back([&, t] {
        for (int k = 0; k < 5; ++k) {
          const std::string name = "m" + std::to_string(t) + "_" + std::to_string(k) + ".txt";
          Reply r = HttpGet(port, "/media/" + name);
          if (r.body.find("Error 404: media\\" + name + " does not exist") == std::string::npos) ++wrong;
          const int c = (t + k) % 8;
          r = HttpGet(port, "/configs/c" + std::to_string(c) + ".qel");
          if (r.body != "Name=" + std::to_string(c) + "\r\npass=\r\n") ++wrong;
        }
      });
    for (auto& c : clients) c.join();
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(fs::exists(serverOs + "/error.html"));
  EXPECT_GE(ServerPeakConnections.load(), 2);
}

TEST_F(WebServerTest, RemoteClickComesFromTheMouseParameters) {
  Reply r = Get("/mouse.jpg?M=L,X=120,Y=85");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, Shipped("server/error.jpg"));
  EXPECT_EQ(click.count, 1);
  EXPECT_FALSE(click.right);
  EXPECT_EQ(click.x, 111);
  EXPECT_EQ(click.y, 76);
  EXPECT_TRUE(CaptureRequest.load());
  r = Get("/mouse.jpg?M=R,X=9,Y=9");
  EXPECT_EQ(click.count, 2);
  EXPECT_TRUE(click.right);
  EXPECT_EQ(click.x, 0);
  EXPECT_EQ(click.y, 0);
  Get("/mouse.jpg?M=L&X=120&Y=85");
  Get("/mouse.jpg?K=13");
  EXPECT_EQ(click.count, 2);
}

TEST_F(WebServerTest, RemoteClickParameterTextTable) {
  struct Case {
    const char* text;
    bool clicks;
    bool right;
    int x, y;
  } cases[] = {
      {"M=L,X=9,Y=9", true, false, 0, 0},
      {"M=R,X=120,Y=85", true, true, 111, 76},
      {"M=L,X=5,Y=3", true, false, 0, 0},
      {"M=L;X=20,Y=30", true, false, 11, 21},
      {"M=L,X= 12,Y=20trailing", true, false, 3, 11},
      {"M=L,X=-50,Y=20", true, false, 0, 11},
      {"K=1,X=20,Y=20", false, false, 0, 0},
      {"M=X,X=20,Y=20", false, false, 0, 0},
      {"m=l,X=20,Y=20", false, false, 0, 0},
      {"M=L", false, false, 0, 0},
      {"M=L,", false, false, 0, 0},
      {"M=L,X=1", false, false, 0, 0},
      {"M=L,X=1,Y=", false, false, 0, 0},
      {"M=L,Y=1,X=1", false, false, 0, 0},
      {"M=L,X=a,Y=1", false, false, 0, 0},
      {"M=L,X=99999999999,Y=1", false, false, 0, 0},
      {"M=L\r\nX=20,Y=20", false, false, 0, 0},
      {"", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    click = Click{};
    EXPECT_EQ(RemoteMouseClick(c.text, kWebRightsClick), c.clicks) << c.text;
    EXPECT_EQ(click.count, c.clicks ? 1 : 0) << c.text;
    if (!c.clicks) continue;
    EXPECT_EQ(click.right, c.right) << c.text;
    EXPECT_EQ(click.x, c.x) << c.text;
    EXPECT_EQ(click.y, c.y) << c.text;
  }
  EXPECT_EQ(QueryParamText("M=L,X=120,Y=85"), "M=L,X=120,Y=85");
  EXPECT_EQ(QueryParamText("a=1&b=%41+c&&%zz"), "a=1\r\nb=A c\r\n%zz");
}

TEST_F(WebServerTest, NodeDataPageIsBuiltOnTheMainThread) {
  QelFilePath = AbsolutePath("configs\\plant.qel");
  COMMS* boiler = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  ASSERT_NE(boiler, nullptr);
  boiler->SetName("Boiler <1>");
  StorePort(PortAddress{0, 0, ANALOGUE_IN}, 0x1A, true);
  StorePort(PortAddress{0, 2, ANALOGUE_IN}, 0xFF, true);
  StorePort(PortAddress{0, 121, DIGITAL_OUT}, 1, true);
  COMMS* pump = CreateNode(3, 2, kProtocolModbusRtu, nullptr);
  ASSERT_NE(pump, nullptr);
  pump->SetName("Pump");

  const std::string expected =
      "<pre>=\r\nConfig=configs\\plant.qel\r\n[Node0]\r\nProtocol=0\r\nCOM_Port=1\r\n"
      "NodeName=Boiler &lt;1&gt;\r\nDataSet0.0=0,1A,,FF" +
      Repeat(",", 117) + "\r\nDataSet3.1=78,," + "1" + Repeat(",", 118) +
      "\r\n[Node3]\r\nProtocol=3\r\nCOM_Port=2\r\nNodeName=Pump\r\n</pre>=\r\n";
  EXPECT_EQ(NodeDataPage(), expected);

  const Reply r = Get("/nodedata.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.Header("Content-Type"), "text/html");
}

// The main thread waits inside the request itself and nothing can be handed
// to it: the page is built from the values as they stand, on the
// connection's thread. Generated plants of nodes and port values.
TEST_F(WebServerTest, NodeDataPageIsAnsweredFromTheValuesWhileTheMainThreadIsBusy) {
  RestartWithoutPoster();
  constexpr unsigned kSeed = 53005;
  constexpr int kCases = 150;
  std::mt19937 random(kSeed);
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const uint8_t types[] = {ANALOGUE_IN, ANALOGUE_OUT, STATE, DIGITAL_OUT, DIGITAL_IN, NODE_VAR};
  for (int k = 0; k < kCases; ++k) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " case " + std::to_string(k));
    DeleteAllNodes();
    const std::string qel = "configs\\plant" + std::to_string(k) + ".qel";
    SetQelFilePath(AbsolutePath(qel));
    // node -> (type, base) -> 120 values, -1 where none
    std::map<int, std::map<std::pair<int, int>, std::vector<int>>> plant;
    std::map<int, std::pair<int, int>> protocolCom;
    const int nodes = pick(1, 4);
    while (int(plant.size()) < nodes) {
      const int index = pick(0, 99);
      if (plant.count(index)) continue;
      const bool rtu = pick(0, 1) == 1;
      const int com = rtu ? pick(2, 9) : 1;
      ASSERT_NE(
          CreateNode(uint16_t(index), uint16_t(rtu ? com : 0), rtu ? kProtocolModbusRtu : kProtocolFieldhub, nullptr),
          nullptr);
      GetNode(uint16_t(index))->SetName("N" + std::to_string(index));
      protocolCom[index] = {rtu ? kProtocolModbusRtu : kProtocolFieldhub, com};
      auto& pages = plant[index];
      for (int n = pick(0, 6); n > 0; --n) {
        const uint8_t type = types[pick(0, 5)];
        const int port = pick(0, 400);
        const bool digital = type == DIGITAL_OUT || type == DIGITAL_IN;
        const int value = pick(0, 0xFFFF);
        StorePort(PortAddress{uint16_t(index), uint16_t(port), type}, value, true);
        auto& page = pages[{type, port - port % 120}];
        if (page.empty()) page.assign(120, -1);
        page[size_t(port % 120)] = digital ? (value != 0) : value;
      }
    }
    std::string expected = "<pre>=\r\nConfig=" + qel;
    char buf[96];
    for (const auto& [index, pages] : plant) {
      std::snprintf(buf, sizeof buf, "\r\n[Node%d]\r\nProtocol=%d\r\nCOM_Port=%d\r\nNodeName=N%d", index,
                    protocolCom[index].first, protocolCom[index].second, index);
      expected += buf;
      int n = 0;
      for (const auto& [at, values] : pages) {
        std::snprintf(buf, sizeof buf, "\r\nDataSet%d.%d=%X", at.first, n++, at.second);
        expected += buf;
        for (int v : values) {
          expected += ',';
          if (v >= 0) {
            std::snprintf(buf, sizeof buf, "%X", v);
            expected += buf;
          }
        }
      }
    }
    expected += "\r\n</pre>=\r\n";
    const Reply r = Get(k % 2 ? "/nodedata.html" : "/nodedata");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body, expected);
  }
}

// Values changing while the page is read: each value shown is one that was
// stored, never a torn or freed one.
TEST_F(WebServerTest, NodeDataPageReadsValuesThatChangeMeanwhile) {
  RestartWithoutPoster();
  constexpr unsigned kSeed = 53006;
  constexpr int kFetches = 60;
  ASSERT_NE(CreateNode(5, 0, kProtocolFieldhub, nullptr), nullptr);
  StorePort(PortAddress{5, 7, ANALOGUE_IN}, 0x1234, true);
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    std::mt19937 random(kSeed);
    while (!stop.load()) {
      // Values of the form 0xA?A? only.
      const int v = 0xA0A0 | int(random() & 0x0F) | int(random() & 0x0F) << 8;
      StorePort(PortAddress{5, 7, ANALOGUE_IN}, v, true);
      // A page that comes and goes under the reader.
      StorePort(PortAddress{5, uint16_t(240 + (random() % 120)), ANALOGUE_OUT}, v, true);
      if (random() % 8 == 0) GetNode(5)->AgePages();
    }
  });
  int read = 0;
  for (int k = 0; k < kFetches; ++k) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " fetch " + std::to_string(k));
    const Reply r = Get("/nodedata");
    ASSERT_EQ(r.status, 200);
    const size_t at = r.body.find("DataSet0.0=0,");
    if (at == std::string::npos) continue;  // aged out just then
    const std::string cell = r.body.substr(at + 13 + 7, r.body.find(',', at + 13 + 7) - (at + 13 + 7));
    if (cell.empty()) continue;  // aged, not yet stored again
    const int v = int(std::stoul(cell, nullptr, 16));
    EXPECT_TRUE(v == 0x1234 || (v & 0xF0F0) == 0xA0A0) << cell;
    ++read;
  }
  stop = true;
  writer.join();
  EXPECT_GT(read, 0);
}

TEST_F(WebServerTest, StaysClosedWhileTheSettingsFileCannotBeRead) {
  home.write("qel.ini", "[Init]\r\nTab=3\r\n");
  ASSERT_EQ(chmod(home.file("qel.ini").c_str(), 0), 0);
  {
    NoRootReads asUser;
    LoadSaveIni(Direction::Load);
  }
  ASSERT_TRUE(SettingsUnreadable());
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), 0);
  EXPECT_EQ(CountOf(SystemLogText(), "Webserver: not started, qel.ini could not be read"), 1);
  chmod(home.file("qel.ini").c_str(), 0600);
  LoadSaveIni(Direction::Load);
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), port);
}

TEST_F(WebServerTest, AnyoneMustLogInWhileTheSettingsFileHasLinesThatCannotBeRead) {
  const std::string damaged = std::string("[Init]\r\nTab=3\r\n[U\x9c\xff\x01rs]\r\n") +
                              "U2_name=alice\r\nU2_pass=\r\nU2_PrivIndex=4\r\nU2_time=0\r\n";
  home.write("qel.ini", damaged);
  LoadSaveIni(Direction::Load);
  ASSERT_TRUE(SettingsNotReadWhole());
  ASSERT_EQ(CountRealUsers(), 0);
  RestartWebServer();
  ASSERT_EQ(WebServerPort(), port);
  for (const char* target : {"/", "/screen.jpg", "/nodedata.html", "/mouse.jpg?x=1&y=1"}) {
    const Reply r = Get(target);
    EXPECT_EQ(r.status, 401) << target;
    EXPECT_EQ(r.Header("WWW-Authenticate").rfind("Basic", 0), 0u) << target;
  }
  EXPECT_EQ(click.count, 0);
  EXPECT_EQ(Get("/", "Default Admin", "").status, 401);
  // Mended: only the default users again, open as ever.
  home.write("qel.ini", "[Init]\r\nTab=3\r\n");
  LoadSaveIni(Direction::Load);
  ASSERT_FALSE(SettingsNotReadWhole());
  RestartWebServer();
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(WebServerTest, RealUsersNeedBasicAuthenticationWithRights) {
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};  // Advanced Viewer: mask 1
  UserTable[3] = USER{"bob", HashPassword("bob-pw"), 2, 0};      // Controller: mask 3
  UserTable[4] = USER{"carl", HashPassword("carl-pw"), 0, 0};    // Basic Viewer: mask 0
  WebServerUsersChanged();

  struct Case {
    const char* user;
    const char* pass;
    const char* target;
    long status;
    bool clicks;
  } cases[] = {
      {"", "", "/", 401, false},
      {"", "", "/media/../qel.ini", 401, false},
      {"alice", "wrong", "/", 401, false},
      {"alice", "", "/", 401, false},
      {"Alice", "alice-pw", "/", 401, false},
      {"Default Admin", "", "/", 401, false},
      {"nobody", "x", "/", 401, false},
      {"alice", "alice-pw", "/", 200, false},
      {"alice", "alice-pw", "/media/null.bmp", 200, false},
      {"alice", "alice-pw", "/mouse.jpg?M=L,X=20,Y=20", 403, false},
      {"bob", "bob-pw", "/mouse.jpg?M=L,X=20,Y=20", 200, true},
      {"bob", "bob-pw", "/", 200, false},
      {"carl", "carl-pw", "/", 403, false},
  };
  for (const Case& c : cases) {
    click = Click{};
    WebLoginGuard().Clear();  // each case a client of its own, never waiting
    const Reply r = Get(c.target, c.user, c.pass);
    EXPECT_EQ(r.status, c.status) << c.user << " " << c.target;
    EXPECT_EQ(click.count, c.clicks ? 1 : 0) << c.user << " " << c.target;
    if (c.status == 401) {
      EXPECT_EQ(r.Header("WWW-Authenticate"), "Basic realm=\"QEL\", charset=\"UTF-8\"");
      EXPECT_EQ(r.body.find("<html><head><title>QEL</title></head><body><h3>Error 401"), 0u) << r.body;
    }
  }
  EXPECT_NE(Get("/mouse.jpg?M=L,X=20,Y=20", "alice", "alice-pw")
                .body.find("Controller privileges\nrequired for that operation"),
            std::string::npos);
  EXPECT_NE(Get("/", "carl", "carl-pw").body.find("Advanced Viewer privileges\nrequired for that operation"),
            std::string::npos);
  const char* malformed[] = {"Authorization: Basic !!!!", "Authorization: Bearer abc",
                             "Authorization: Basic YWxpY2U=", "Authorization: basic"};
  for (const char* h : malformed) EXPECT_EQ(Get("/", "", "", h).status, 401) << h;
  // "alice:alice-pw" in any case of the scheme.
  EXPECT_EQ(Get("/", "", "", "Authorization: BASIC YWxpY2U6YWxpY2UtcHc=").status, 200);

  // A changed password counts at once, not the credential checked before.
  UserTable[2].pass = HashPassword("new-pw");
  WebServerUsersChanged();
  EXPECT_EQ(Get("/", "alice", "alice-pw").status, 401);
  EXPECT_EQ(Get("/", "alice", "new-pw").status, 200);

  // Back to the two default users: open again.
  ResetUsers();
  RestartWebServer();
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(WebServerTest, PasswordGuessingIsSlowedAndLoggedWithoutThePassword) {
  WebLoginGuard().Clear();
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};
  WebServerUsersChanged();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("/", "alice", "guess" + std::to_string(i)).status, 401);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Webserver: failed login for alice from 127.0.0.1"), 1);
  EXPECT_EQ(log.find("guess"), std::string::npos);
  // Failures whose wait cannot have run out yet, however slow the hashing:
  // even the right password is not checked from this address now.
  const int64_t later =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count() +
      3600000;
  for (int i = 0; i < kLoginFreeFailures; ++i) WebLoginGuard().Failed("127.0.0.1", "alice", later);
  EXPECT_EQ(Get("/", "alice", "alice-pw").status, 401);
  WebLoginGuard().Clear();
  EXPECT_EQ(Get("/", "alice", "alice-pw").status, 200);
}

namespace {

// A socket listening on every interface at port, taking it from the server;
// -1 when it cannot.
int ListenOn(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  return s;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TEST_F(WebServerTest, GuessingFromManyAddressesIsSlowedPerNameButTheOwnersAddressGetsIn) {
  WebLoginGuard().Clear();
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};
  WebServerUsersChanged();
  Reply r;
  auto getFrom = [&](const std::string& source, const std::string& user, const std::string& pass) {
    main.Serve([&] { r = HttpGet(port, "/", user, pass, "", source); });
    return r.status;
  };
  ASSERT_EQ(getFrom("127.0.0.2", "alice", "alice-pw"), 200);  // the owner's browser

  // One name from 30 addresses: each checked failure is logged (one line per
  // pair), so the lines count the checks.
  int64_t start = SteadyMs();
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(getFrom("127.0.0." + std::to_string(10 + i), "alice", "guess" + std::to_string(i)), 401);
  const int checked = CountOf(SystemLogText(), "Webserver: failed login for alice from 127.0.0.");
  EXPECT_GE(checked, kLoginFreeFailures);
  EXPECT_LE(checked, ChecksAllowed(kLoginFreeFailures, SteadyMs() - start));

  // Many made-up names from many addresses: each name counts for itself,
  // and none holds back another.
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(getFrom("127.0.1." + std::to_string(10 + i), "user" + std::to_string(i), "guess"), 401);
  EXPECT_EQ(CountOf(SystemLogText(), "Webserver: failed login for user"), 40);

  // While the name waits (failures whose wait cannot have run out yet), the
  // right password from a fresh address is not even checked; the owner's
  // own address is not held back.
  const int64_t later = SteadyMs() + 3600000;
  for (int i = 0; i < 4 * kLoginFreeFailures; ++i) WebLoginGuard().Failed("127.0.0.50", "alice", later);
  EXPECT_EQ(getFrom("127.0.0.3", "alice", "alice-pw"), 401);
  EXPECT_EQ(getFrom("127.0.0.2", "alice", "alice-pw"), 200);
  WebLoginGuard().Clear();
  EXPECT_EQ(getFrom("127.0.0.3", "alice", "alice-pw"), 200);
}

TEST_F(WebServerTest, APortTakenAtStartIsTriedAgainUntilItListensToldOnce) {
  const int busy = FreePort();
  const int s = ListenOn(busy);
  ASSERT_GE(s, 0);
  ServerPort = busy;
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), 0);
  for (int i = 0; i < 5; ++i) WebServerEverySecond();
  EXPECT_EQ(WebServerPort(), 0);
  const std::string line = "Webserver: cannot listen on port " + std::to_string(busy);
  EXPECT_EQ(CountOf(SystemLogText(), line), 1);
  close(s);
  WebServerEverySecond();
  ASSERT_EQ(WebServerPort(), busy);
  Reply r;
  main.Serve([&] { r = HttpGet(busy, "/"); });
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(CountOf(SystemLogText(), line), 1);
  ServerPort = port;
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), port);
}

// The settings file and the scripts' saved values are served as saved: no
// save is asked of the program on the connection's thread (the tick that
// would answer one is not running, so each such request would wait for it).
TEST_F(WebServerTest, SettingsAndSavedValuesAreServedAsSavedWithoutWaitingForASave) {
  home.write("qel.ini", "[Email]\r\npassword=secret\r\nfrom=a@b\r\n");
  home.write("scripts/pump_x_00000000.nvs", "a=1\r\n");
  std::thread([] { GadgetsTick(); }).join();  // a tick thread that ticks no more
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Get("/qel.ini").body, "[Email]\r\npassword=\r\nfrom=a@b\r\n");
    EXPECT_EQ(Get("/scripts/pump_x_00000000.nvs").body, "a=1\r\n");
  }
  // Eight requests that each waited for a save would take 16 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// The node dialog's Apply moving a node to another COM port while the node
// page is read on the connection threads: the number is written under the
// lock the page reads it under (ThreadSanitizer sees both sides).
TEST_F(WebServerTest, NodeDataPageReadsTheComPortWhileApplyChangesIt) {
  RestartWithoutPoster();
  constexpr unsigned kSeed = 61006;
  constexpr int kFetches = 40;
  ASSERT_NE(CreateNode(4, 2, kProtocolModbusRtu, nullptr), nullptr);
  ASSERT_NE(CreateNode(6, 0, kProtocolModbusTcp, nullptr), nullptr);
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    std::mt19937 random(kSeed);
    while (!stop.load()) {
      GetNode(4)->comNode->SetCom(static_cast<uint16_t>(2 + random() % 8));
      if (COMMS* tcp = GetNode(6); tcp && tcp->comNode) tcp->comNode->SetCom(static_cast<uint16_t>(2 + random() % 8));
    }
  });
  for (int k = 0; k < kFetches; ++k) {
    const Reply r = Get("/nodedata");
    ASSERT_EQ(r.status, 200);
    for (size_t at = r.body.find("COM_Port="); at != std::string::npos; at = r.body.find("COM_Port=", at + 1)) {
      const int com = std::atoi(r.body.c_str() + at + 9);
      EXPECT_TRUE(com >= 0 && com <= 9) << "seed " << kSeed << " fetch " << k << ": " << com;
    }
  }
  stop = true;
  writer.join();
}

TEST_F(WebServerTest, UserTableIsFetchedFromTheMainThreadOnceStale) {
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};
  // No snapshot taken: the server still knows only the default users, until
  // its copy is a second old and the main thread hands over a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Get("/").status, 401);
  EXPECT_EQ(Get("/", "alice", "alice-pw").status, 200);
}

TEST_F(WebServerTest, PortThatCannotBeOpenedIsLoggedAndTheProgramRunsOn) {
  const int busy = FreePort();
  const int s = ListenOn(busy);
  ASSERT_GE(s, 0);
  ServerPort = busy;
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), 0);
  EXPECT_NE(SystemLogText().find("Webserver: cannot listen on port " + std::to_string(busy)), std::string::npos);
  close(s);

  for (int bad : {0, -1, 70000}) {
    ServerPort = bad;
    RestartWebServer();
    EXPECT_EQ(WebServerPort(), 0);
    EXPECT_NE(SystemLogText().find("Webserver: cannot listen on port " + std::to_string(bad)), std::string::npos);
  }
  ServerPort = port;
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), port);
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(WebServerTest, RestartFollowsActiveAndPortAndTheConfigHook) {
  ASSERT_TRUE(ConfigServices().restartWebServer);
  ServerActive = false;
  ConfigServices().restartWebServer();
  EXPECT_EQ(WebServerPort(), 0);
  EXPECT_FALSE(HttpGet(port, "/").ok);

  const int other = FreePort();
  ServerActive = true;
  ServerPort = other;
  RestartWebServer();
  EXPECT_EQ(WebServerPort(), other);
  EXPECT_EQ(HttpGet(other, "/").status, 200);
  EXPECT_FALSE(HttpGet(port, "/").ok);

  DestroyWebServer();
  EXPECT_FALSE(HttpGet(other, "/").ok);
  RestartWebServer();  // no server: nothing
  EXPECT_EQ(WebServerPort(), 0);
  EXPECT_FALSE(HttpGet(other, "/").ok);
}

namespace {

// The parts of a multipart/byteranges body: each part's Content-Range and data.
std::vector<std::pair<std::string, std::string>> ByteRangeParts(const Reply& r) {
  std::vector<std::pair<std::string, std::string>> parts;
  const std::string type = r.Header("Content-Type");
  const std::string head = "multipart/byteranges; boundary=";
  if (type.rfind(head, 0) != 0) return parts;
  const std::string delimiter = "--" + type.substr(head.size());
  size_t at = r.body.find(delimiter);
  while (at != std::string::npos && r.body.compare(at + delimiter.size(), 2, "--") != 0) {
    const size_t headEnd = r.body.find("\r\n\r\n", at);
    const size_t next = r.body.find("\r\n" + delimiter, headEnd);
    if (headEnd == std::string::npos || next == std::string::npos) break;
    const std::string partHead = r.body.substr(at, headEnd - at);
    const size_t cr = partHead.find("Content-Range: ");
    parts.emplace_back(
        cr == std::string::npos ? std::string() : partHead.substr(cr + 15, partHead.find('\r', cr) - cr - 15),
        r.body.substr(headEnd + 4, next - headEnd - 4));
    at = next + 2;
  }
  return parts;
}

}  // namespace

TEST_F(WebServerTest, RangeRequestsGetExactlyThePiecesAskedForOrTheWholeFile) {
  const std::string ding = Shipped("media/sounds/ding.wav");
  ASSERT_GT(ding.size(), 2000u);
  std::string big(2 * 1024 * 1024 + 123, '\0');  // sent from its descriptor, not memory
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  home.write("media/big.bin", big);
  const std::string page = std::string(5000, 'q') + "tail", picture = "\xFF\xD8picture\xFF\xD9", log = "0123456789";
  home.write("server/page.txt", page);
  home.write("log_files/plant.log", log);
  WriteOsFile(serverOs + "/screen.jpg", picture);
  const std::string index = Shipped("server/index.html");

  struct Case {
    const char* target;
    const std::string* file;
    std::string headers;
    long status;
    size_t first, count;  // the piece expected (206)
  } cases[] = {
      {"/media/sounds/ding.wav", &ding, "Range: bytes=1000-", 206, 1000, ding.size() - 1000},
      {"/media/sounds/ding.wav", &ding, "Range: bytes=0-99", 206, 0, 100},
      {"/media/sounds/ding.wav", &ding, "Range: bytes=-100", 206, ding.size() - 100, 100},
      {"/media/sounds/ding.wav", &ding, "Range: bytes=10-99999999999", 206, 10, ding.size() - 10},
      {"/media/sounds/ding.wav", &ding, "Range: bytes=0-", 206, 0, ding.size()},
      {"/media/sounds/ding.wav", &ding, "Range: bytes=0-9, 5-19", 206, 0, 20},  // overlapping: joined
      {"/media/big.bin", &big, "Range: bytes=1000-", 206, 1000, big.size() - 1000},
      {"/media/big.bin", &big, "Range: bytes=2097000-2097199", 206, 2097000, 200},
      // Compressed pieces would not match their Content-Range.
      {"/server/page.txt", &page, "Range: bytes=4990-\nAccept-Encoding: gzip", 206, 4990, 14},
      // No validator of ours can match: the whole file.
      {"/media/sounds/ding.wav", &ding, "Range: bytes=1000-\nIf-Range: \"x\"", 200, 0, 0},
      {"/media/sounds/ding.wav", &ding, "Range: bytes=" + std::to_string(ding.size()) + "-", 416, 0, 0},
      {"/", &index, "Range: bytes=10-20", 206, 10, 11},
      // A picture the tick replaces and a log tail are whole every time.
      {"/screen.jpg", &picture, "Range: bytes=2-3", 200, 0, 0},
      {"/log_files/plant.log", &log, "Range: bytes=2-3", 200, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string& file = *c.file;
    const Reply r = Get(c.target, "", "", c.headers);
    ASSERT_TRUE(r.ok) << c.target << " " << c.headers;
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.headers;
    if (c.status == 206) {
      EXPECT_EQ(r.Header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                               std::to_string(c.first + c.count - 1) + "/" +
                                               std::to_string(file.size()))
          << c.target << " " << c.headers;
      EXPECT_EQ(r.body.size(), c.count) << c.target << " " << c.headers;
      EXPECT_TRUE(r.body == file.substr(c.first, c.count)) << c.target << " " << c.headers;
      EXPECT_EQ(r.Header("Content-Encoding"), "") << c.target;
    } else if (c.status == 416) {
      EXPECT_EQ(r.Header("Content-Range"), "bytes */" + std::to_string(file.size()));
    } else {
      EXPECT_EQ(r.Header("Content-Range"), "") << c.target << " " << c.headers;
      EXPECT_TRUE(r.body == file) << c.target << " " << c.headers;
    }
  }
  EXPECT_EQ(Get("/media/sounds/ding.wav").Header("Accept-Ranges"), "bytes");

  // Several pieces: a multipart answer, each part with its own place and data.
  for (const std::string* file : std::initializer_list<const std::string*>{&ding, &big}) {
    const char* target = file == &ding ? "/media/sounds/ding.wav" : "/media/big.bin";
    const Reply r = Get(target, "", "", "Range: bytes=100-199,1500-1599,-50");
    EXPECT_EQ(r.status, 206) << target;
    EXPECT_EQ(r.Header("Content-Range"), "");
    const auto parts = ByteRangeParts(r);
    const std::string n = "/" + std::to_string(file->size());
    ASSERT_EQ(parts.size(), 3u) << target << " " << r.Header("Content-Type");
    EXPECT_EQ(parts[0].first, "bytes 100-199" + n);
    EXPECT_TRUE(parts[0].second == file->substr(100, 100));
    EXPECT_EQ(parts[1].first, "bytes 1500-1599" + n);
    EXPECT_TRUE(parts[1].second == file->substr(1500, 100));
    EXPECT_EQ(parts[2].first,
              "bytes " + std::to_string(file->size() - 50) + "-" + std::to_string(file->size() - 1) + n);
    EXPECT_TRUE(parts[2].second == file->substr(file->size() - 50));
  }
}

TEST(WebByteRanges, WhatIsFollowedAndWhatLeavesTheWholeFile) {
  std::string many = "bytes=0-0";
  for (size_t i = 1; i <= kWebMostRanges; ++i) many += "," + std::to_string(2 * i) + "-" + std::to_string(2 * i);
  struct Case {
    std::string header;
    size_t size;
    RangeOutcome outcome;
    std::vector<std::pair<size_t, size_t>> parts;  // first, count
  } cases[] = {
      {"bytes=0-0,,4-5", 100, kRangeParts, {{0, 1}, {4, 2}}},
      {"Bytes=90-80000, 10-19", 100, kRangeParts, {{90, 10}, {10, 10}}},  // the order asked
      {"bytes=10-19,0-10", 100, kRangeParts, {{0, 20}}},                  // touching: one
      {"bytes=-500", 100, kRangeParts, {{0, 100}}},
      {"bytes=99999999999999999999999-", 100, kRangeUnsatisfiable, {}},
      {"bytes=100-,-0", 100, kRangeUnsatisfiable, {}},
      {"bytes=0-", 0, kRangeUnsatisfiable, {}},
      {"bytes=5-2", 100, kRangeWhole, {}},
      {"bytes=a-b", 100, kRangeWhole, {}},
      {"bytes=", 100, kRangeWhole, {}},
      {"items=0-5", 100, kRangeWhole, {}},
      {many, 100, kRangeWhole, {}},
  };
  for (const Case& c : cases) {
    std::vector<ByteRange> parts;
    EXPECT_EQ(ParseByteRanges(c.header, c.size, parts), c.outcome) << c.header;
    std::vector<std::pair<size_t, size_t>> got;
    for (const ByteRange& p : parts) got.emplace_back(p.first, p.count);
    EXPECT_EQ(got, c.parts) << c.header;
  }
}

TEST_F(WebServerTest, OnlyGetAndHeadAreAnswered) {
  Reply r;
  main.Serve([&] {
    CURL* c = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/qel.ini";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "x=1");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectText);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
  });
  EXPECT_EQ(r.status, 405);
}

TEST_F(WebServerTest, ConnectionsAreCountedAndThePeakReachesTheStatistics) {
  ServerPeakConnections = 0;
  std::vector<int> socks;
  for (int i = 0; i < 3; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socks.push_back(s);
  }
  for (int i = 0; i < 500 && WebServerConnections() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(WebServerConnections(), 3);
  EXPECT_EQ(ServerPeakConnections.load(), 3);
  for (int s : socks) close(s);
  for (int i = 0; i < 500 && WebServerConnections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(WebServerConnections(), 0);
  EXPECT_EQ(ServerPeakConnections.load(), 3) << "the peak stays until the statistics read it";

  struct NoWindow : TickHost {
    bool TrayMinimised() override { return false; }
    void RestoreFromTray() override {}
    bool CaptureScreen(const std::string&, bool, int) override { return false; }
    void AskNewerVersion() override {}
    void UpdateCaption() override {}
    void StepPageForward() override {}
  } host;
  RunLoop loop(host);
  for (int i = 0; i < 10; ++i) loop.SampleProcessStats();
  EXPECT_EQ(GetQelVariable(10026), 3);
  EXPECT_EQ(ServerPeakConnections.load(), 0);
}

TEST_F(WebServerTest, ManyClientsAtOnceAreAllAnsweredByTheBoundedPool) {
  std::atomic<int> answered{0};
  main.Serve([&] {
    std::vector<std::thread> clients;
    for (int t = 0; t < 3 * kWebPoolThreads; ++t)
      clients.emplace_back([&] {
        if (HttpGet(port, "/media/null.bmp").status == 200) ++answered;
      });
    for (auto& c : clients) c.join();
  });
  EXPECT_EQ(answered.load(), 3 * kWebPoolThreads);
  EXPECT_LE(ServerPeakConnections.load(), 3 * kWebPoolThreads);
}

// Every route of the one table, as each of the five levels and without a
// login: the rights the table gives it are the ones the server asks, and
// whatever changes something asks more than viewing.
TEST_F(WebServerTest, EveryRouteOfTheTableAsEachLevelAndWithoutALogin) {
  for (int level = 0; level < kPrivLevels; ++level)
    UserTable[2 + level] = USER{"level" + std::to_string(level), HashPassword("pw" + std::to_string(level)), level, 0};
  WebServerUsersChanged();
  size_t count = 0;
  const web::WebRoute* routes = web::WebRoutes(count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    const web::WebRoute& route = routes[i];
    const std::string where = std::string("route ") + std::to_string(i) + " (" + route.example + ")";
    if (route.changes) {
      EXPECT_EQ(route.rights & kWebRightsClick, kWebRightsClick) << where;
    }
    EXPECT_EQ(Get(route.example).status, 401) << where;
    for (int level = 0; level < kPrivLevels; ++level) {
      click = Click{};
      const Reply r = Get(route.example, "level" + std::to_string(level), "pw" + std::to_string(level));
      const bool allowed = (RightsMask[level] & route.rights) == route.rights;
      const bool refused = r.status == 403 && r.body.find("privileges") != std::string::npos;
      EXPECT_NE(r.status, 401) << where << " as level " << level;
      EXPECT_EQ(refused, !allowed) << where << " as level " << level << ": " << r.status << " " << r.body;
      if (route.changes && !allowed) {
        EXPECT_EQ(click.count, 0) << where << " as level " << level;
      }
    }
  }
}

// Headers a browser sends with a request, drawn at random for the click
// route and for routes that change nothing: a click is done only when
// nothing says another site sent it; the others are always answered.
TEST_F(WebServerTest, GeneratedRequestsFromOtherSitesChangeNothing) {
  const unsigned kSeed = 61007;
  const int kCases = 300;
  std::mt19937 rng(kSeed);
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const std::string other = "127.0.0.1:" + std::to_string(port == 65535 ? port - 1 : port + 1);
  struct Choice {
    const char* header;  // empty: none sent
    bool foreign;
  };
  const std::vector<Choice> sites = {{"", false},         {"same-origin", false}, {"none", false},
                                     {"same-site", true}, {"cross-site", true},   {"Cross-Site", true}};
  const std::vector<std::pair<std::string, bool>> origins = {{"", false},
                                                             {"http://" + own, false},
                                                             {"HTTP://" + own, false},
                                                             {"http://" + other, true},
                                                             {"http://evil.example", true},
                                                             {"http://evil.example:" + std::to_string(port), true},
                                                             {"https://" + own, true},
                                                             {"null", true},
                                                             {"http://localhost:" + std::to_string(port), true}};
  const std::vector<std::pair<std::string, bool>> referers = {{"", false},
                                                              {"http://" + own + "/", false},
                                                              {"http://" + own + "/server/index.html?x=1", false},
                                                              {"http://" + other + "/server/index.html", true},
                                                              {"http://evil.example/page.html", true},
                                                              {"http://user@" + own + "/", false}};
  for (int n = 0; n < kCases && !HasFailure(); ++n) {
    const Choice& site = sites[rng() % sites.size()];
    const auto& origin = origins[rng() % origins.size()];
    const auto& referer = referers[rng() % referers.size()];
    std::string headers;
    if (*site.header) headers += std::string("Sec-Fetch-Site: ") + site.header + "\n";
    if (!origin.first.empty()) headers += "Origin: " + origin.first + "\n";
    if (!referer.first.empty()) headers += "Referer: " + referer.first + "\n";
    const bool foreign = site.foreign || origin.second || referer.second;
    const bool clicks = rng() % 3 != 0;
    const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(n) + ": " + headers;
    click = Click{};
    const Reply r = Get(clicks ? "/mouse.jpg?M=L,X=29,Y=19" : (rng() % 2 ? "/nodedata" : "/"), "", "", headers);
    if (!clicks) {
      EXPECT_EQ(r.status, 200) << where;
      continue;
    }
    EXPECT_EQ(r.status, foreign ? 403 : 200) << where;
    EXPECT_EQ(click.count, foreign ? 0 : 1) << where;
    if (!foreign) {
      EXPECT_EQ(click.x, 20) << where;
    }
  }
}

// In a real browser: the page's own picture click is done; a page of
// another site (another port of this host) that embeds a click as a picture
// gets it refused.
TEST_F(WebServerTest, ABrowserDoesThePagesOwnClickAndNotAnotherSitesPicture) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed";
  home.write("server/clickpage.html", "<html><body><img src=\"/mouse.jpg?M=L,X=39,Y=29\"></body></html>\r\n");
  const std::string foreignHome = MakeTempFolder("qelforeign");
  ASSERT_FALSE(foreignHome.empty());
  const int foreignPort = FreePort();
  {
    std::ofstream page(foreignHome + "/foreign.html");
    page << "<html><body><img src=\"http://127.0.0.1:" << port << "/mouse.jpg?M=L,X=19,Y=19\"></body></html>\n";
  }
  peers::Process foreign;
  ASSERT_TRUE(foreign.Start({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                             foreignHome, std::to_string(foreignPort)}));
  ASSERT_FALSE(foreign.WaitFor("Serving HTTP", 15000).empty());
  const std::string browserHome = MakeTempFolder("qelchrome");
  auto browse = [&](const std::string& url) {
    main.Serve([&] {
      const pid_t chromium =
          Spawn("/usr/bin/chromium",
                {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-dev-shm-usage", "--no-first-run", "--user-data-dir=" + browserHome + "/profile",
                 "--virtual-time-budget=3000", "--dump-dom", url},
                {"HOME=" + browserHome}, {"HOME"});
      ASSERT_GT(chromium, 0);
      if (WaitExit(chromium, 120) < 0) {
        KillIfRunning(chromium);
        FAIL() << "chromium did not finish";
      }
    });
  };
  browse("http://127.0.0.1:" + std::to_string(port) + "/server/clickpage.html");
  EXPECT_EQ(click.count, 1);
  EXPECT_EQ(click.x, 30);
  ServerPeakConnections = 0;
  browse("http://127.0.0.1:" + std::to_string(foreignPort) + "/foreign.html");
  EXPECT_GT(ServerPeakConnections.load(), 0) << "the picture was never asked for";
  EXPECT_EQ(click.count, 1) << "another site's picture clicked at " << click.x << "," << click.y;
  foreign.Stop();
  std::filesystem::remove_all(browserHome);
  std::filesystem::remove_all(foreignHome);
}
