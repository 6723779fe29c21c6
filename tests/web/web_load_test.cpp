// The web console against clients that ask for too much: ranges of a download, many uploads at
// once, and more idle and slow connections from one address than it has threads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TcpServing.h"
#include "tests/web/WebProgram.h"

namespace oxbel::test {
namespace {

const char kConsole[] = "LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\n";

// What fd has been sent within timeout: up to the first buffer of it.
std::string firstAnswer(int fd, std::chrono::seconds timeout) {
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[2048];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

void sendAll(int fd, const std::string& text) {
  ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

TEST(WebLoad, ADownloadAnswersOneRangeAtMostAndNeverMoreThanTheFile) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    std::string data(1000, 'a');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    const std::string file = "/api/file?volume=OxBoot&drive=0&name=%24.DATA";
    ASSERT_EQ(web.put(file, data)->status, 201);

    std::string many = "bytes=0-999";
    for (int i = 1; i < 200; ++i) many += ",0-999";
    struct Case {
      std::string range;
      int status;
      std::string body;
      std::string contentRange;
    };
    const std::vector<Case> cases = {
        {"bytes=2-5", 206, data.substr(2, 4), "bytes 2-5/1000"},
        {"bytes=990-", 206, data.substr(990), "bytes 990-999/1000"},
        {"bytes=-3", 206, data.substr(997), "bytes 997-999/1000"},
        {"bytes=995-5000", 206, data.substr(995), "bytes 995-999/1000"},
        {"bytes=1000-", 416, "", "bytes */1000"},
        // Several ranges, overlapping or not, are taken as none: the file once.
        {many, 200, data, ""},
        {"bytes=0-1,5-6", 200, data, ""},
        {"bytes=5-2", 200, data, ""},
        {"lines=1-2", 200, data, ""},
    };
    for (const Case& c : cases) {
      httplib::Result got = web.get(file, {{"Range", c.range}});
      ASSERT_TRUE(got) << c.range;
      EXPECT_EQ(got->status, c.status) << c.range.substr(0, 40);
      EXPECT_TRUE(got->body == c.body)
          << c.range.substr(0, 40) << ": " << got->body.size() << " bytes";
      EXPECT_EQ(got->get_header_value("Content-Range"), c.contentRange) << c.range.substr(0, 40);
      EXPECT_LE(std::stoull(got->get_header_value("Content-Length")), data.size());
    }
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebLoad, OnlyAFewUploadsAreReceivedAtOnceAndEachSlotComesBack) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    std::string head;
    for (const auto& [name, value] : web.pageHeaders()) head += name + ": " + value + "\r\n";
    head += "Host: 127.0.0.1:" + std::to_string(served.webPort) + "\r\n";
    auto upload = [&](int i) {
      return "PUT /api/file?volume=OxBoot&drive=0&name=%24.F" + std::to_string(i) +
             " HTTP/1.1\r\n" + head + "Content-Length: 1000000\r\n\r\n" + std::string(1000, 'x');
    };
    // Uploads begun and not finished, as many as are received at once.
    std::vector<int> begun;
    for (int i = 0; i < 4; ++i) {
      begun.push_back(connectToLoopback(served.webPort));
      sendAll(begun.back(), upload(i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One more is answered at once, before its body, and told when to come again.
    const int over = connectToLoopback(served.webPort);
    sendAll(over, upload(4));
    const std::string refused = firstAnswer(over, std::chrono::seconds(3));
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos) << refused;
    close(over);
    // So is one that sends its body at once, however large: it is told, not cut off.
    httplib::Result sentWhole =
        web.put("/api/file?volume=OxBoot&drive=0&name=%24.WHOLE", std::string(4000000, 'w'));
    ASSERT_TRUE(sentWhole);
    EXPECT_EQ(sentWhole->status, 503);
    // One finished, and one given up: the next upload is taken.
    sendAll(begun[0], std::string(1000000 - 1000, 'x'));
    EXPECT_TRUE(firstAnswer(begun[0], std::chrono::seconds(5)).starts_with("HTTP/1.1 201"));
    close(begun[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(
        web.put("/api/file?volume=OxBoot&drive=0&name=%24.NEXT", std::string(5000, 'y'))->status,
        201);
    EXPECT_EQ(web.put("/api/file?volume=OxBoot&drive=0&name=%24.AFTER", "z")->status, 201);
    for (size_t i = 2; i < begun.size(); ++i) close(begun[i]);
    close(begun[0]);
    // A client that waits to be told to go on before its body (as curl does) is told at once.
    const int asks = connectToLoopback(served.webPort);
    sendAll(asks, "PUT /api/file?volume=OxBoot&drive=0&name=%24.ASKED HTTP/1.1\r\n" + head +
                      "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_EQ(firstAnswer(asks, std::chrono::seconds(3)), "HTTP/1.1 100 Continue\r\n\r\n");
    sendAll(asks, "abc");
    EXPECT_TRUE(firstAnswer(asks, std::chrono::seconds(3)).starts_with("HTTP/1.1 201"));
    close(asks);
    // An upload that calls itself a form (curl's --data-binary does) is a file, not fields.
    const std::string fields = "locked=1&load=2000";
    ASSERT_EQ(web.put("/api/file?volume=OxBoot&drive=0&name=%24.FORM&load=1900", fields,
                      "application/x-www-form-urlencoded")
                  ->status,
              201);
    const nlohmann::json files = jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=0"))["files"];
    for (const nlohmann::json& file : files)
      if (file["name"] == "$.FORM") {
        EXPECT_EQ(file["load"], "00001900");
        EXPECT_EQ(file["locked"], false);
      }
    EXPECT_EQ(web.get("/api/file?volume=OxBoot&drive=0&name=%24.FORM")->body, fields);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebLoad, HundredsOfIdleAndSlowConnectionsFromOneAddressLeaveThePageAnswered) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(connectToLoopback(served.webPort));
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
      slow.push_back(connectToLoopback(served.webPort));
      sendAll(slow.back(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int round = 0; round < 3; ++round) {
      for (int fd : slow) send(fd, "x", 1, MSG_NOSIGNAL);
      Browser browser(served);
      httplib::Result page = browser.get("/");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
      EXPECT_EQ(browser.get("/api/links")->status, 200);
    }
    for (int fd : idle) close(fd);
    for (int fd : slow) close(fd);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace oxbel::test
