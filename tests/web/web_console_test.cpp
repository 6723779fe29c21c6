// The web console of the real program: the links page's data, the live requests, and every
// refusal of its security, driven over HTTP as a browser drives it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TcpServing.h"
#include "tests/web/WebProgram.h"
#include "web/WebConsole.h"

namespace oxbel::test {
namespace {

const char kConsole[] = "LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\n";

int statusOfResult(const httplib::Result& result) { return result ? result->status : 0; }

// The lines of the event stream at path until one holds until (or 10 seconds pass).
std::string streamUntil(Browser& browser, int port, const std::string& path,
                        const std::string& until, std::atomic<bool>& open) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(10);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  http.Get(path, {{"Cookie", browser.cookie()}}, [&](const char* data, size_t length) {
    open = true;
    got.append(data, length);
    return got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end;
  });
  return got;
}

TEST(WebConsole, ShowsEachLinkWithItsSessionChannelsAndRequestsLive) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [](const Served& served) {
    ASSERT_NE(served.webPort, 0);
    Browser browser(served);
    browser.begin();
    nlohmann::json links = jsonOf(browser.get("/api/links"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["state"], "waiting");
    EXPECT_EQ(links[0]["session"], false);
    EXPECT_EQ(links[0]["link"], "tcp:127.0.0.1:" + served.linkPort);

    // The live stream sees a BBC's request as it is served.
    std::atomic<bool> open{false};
    std::string stream;
    std::thread watcher([&] {
      stream = streamUntil(browser, served.webPort, "/api/events", "OSFIND open output", open);
    });
    while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Bbc bbc(served);
    EXPECT_EQ(bbc.ask({{255, 240}}), "byte 92");
    EXPECT_EQ(bbc.ask(req::osfindOpen(0x80, ":0.$.DATA")), "byte 160");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bbc.ask(req::osbput(160, 'A' + i)), "empty");
    watcher.join();
    EXPECT_NE(stream.find("event: request\ndata: "), std::string::npos) << stream;
    EXPECT_NE(stream.find("tcp:127.0.0.1:" + served.linkPort +
                          " OSFIND open output :0.$.DATA -> byte 160"),
              std::string::npos)
        << stream;

    links = jsonOf(browser.get("/api/links"));
    EXPECT_EQ(links[0]["state"], "connected");
    EXPECT_EQ(links[0]["session"], true);
    EXPECT_EQ(links[0]["volume"], "OxBoot");
    EXPECT_EQ(links[0]["directory"], "$");
    EXPECT_EQ(links[0]["bootOptions"], nlohmann::json::array({3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(links[0]["requests"], 5);
    ASSERT_EQ(links[0]["channels"].size(), 1u);
    EXPECT_EQ(links[0]["channels"][0]["handle"], 160);
    EXPECT_EQ(links[0]["channels"][0]["mode"], "output");
    EXPECT_EQ(links[0]["channels"][0]["pointer"], 3);
    EXPECT_EQ(links[0]["channels"][0]["extent"], 3);
    EXPECT_EQ(links[0]["channels"][0]["name"], "OxBoot::0.$.DATA");

    // The requests so far, for a page opened late, and after a given one.
    nlohmann::json requests = jsonOf(browser.get("/api/requests"));
    EXPECT_EQ(requests["last"], 5);
    ASSERT_EQ(requests["requests"].size(), 5u);
    EXPECT_NE(requests["requests"][0]["line"].get<std::string>().find("open session -> byte 92"),
              std::string::npos);
    EXPECT_EQ(jsonOf(browser.get("/api/requests?after=4"))["requests"].size(), 1u);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The console shows the requests whatever LogRequests says: here they are not logged.
  EXPECT_EQ(result.out.find("OSFIND"), std::string::npos) << result.out;
}

TEST(WebConsole, ALinkWhoseRequestStalledShowsAsTimedOut) {
  ProgramDir dir((std::string(kConsole) + "LinkTimeout 1\n").c_str());
  ProgramResult result = serveWithConsole(dir, [](const Served& served) {
    Browser browser(served);
    browser.begin();
    Bbc bbc(served);
    EXPECT_EQ(bbc.ask({{255, 240}}), "byte 92");
    nlohmann::json links;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A frame's first bytes, and nothing more: the link gives up after its time-out.
    FdTransport raw(connectTcp(served.host, served.linkPort), 3000);
    const uint8_t part[] = {0x55, 2};
    raw.write(part, sizeof part);
    while (std::chrono::steady_clock::now() < end) {
      links = jsonOf(browser.get("/api/links"));
      if (links[0]["state"] == "timed out") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(links[0]["state"], "timed out") << links;
    EXPECT_TRUE(links[0]["problem"].get<std::string>().starts_with("Request abandoned: no "))
        << links;
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebConsole, TheAssetsAreServedFromTheProgramWithoutCors) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [](const Served& served) {
    Browser browser(served);
    for (const auto& [path, type] :
         std::vector<std::pair<std::string, std::string>>{{"/", "text/html"},
                                                          {"/app.js", "text/javascript"},
                                                          {"/app.css", "text/css"},
                                                          {"/icon.svg", "image/svg+xml"}}) {
      httplib::Result got = browser.get(path, {{"Origin", "http://elsewhere.example"}});
      ASSERT_TRUE(got) << path;
      EXPECT_EQ(got->status, 200) << path;
      EXPECT_TRUE(got->get_header_value("Content-Type").starts_with(type)) << path;
      EXPECT_FALSE(got->body.empty()) << path;
      for (const auto& [name, value] : got->headers)
        EXPECT_FALSE(name.starts_with("Access-Control")) << path << ": " << name;
      EXPECT_EQ(got->get_header_value("X-Frame-Options"), "DENY");
    }
    // Nothing of the page comes from elsewhere.
    const std::string page = browser.get("/")->body + browser.get("/app.js")->body;
    EXPECT_EQ(page.find("http://"), std::string::npos);
    EXPECT_EQ(page.find("https://"), std::string::npos);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebConsole, WithoutATokenOnlyTheConsolesOwnPageMayChangeAnything) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser browser(served);
    browser.begin();
    // A session cookie for the page's own scripts only, and only for this site.
    Browser fresh(served);
    httplib::Result first = fresh.get("/");
    const std::string setCookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos) << setCookie;
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos) << setCookie;

    const std::string change = "/api/volumes?name=NEWVOL";
    httplib::Headers page = browser.pageHeaders();
    auto without = [&](const std::string& name) {
      httplib::Headers headers = page;
      headers.erase(name);
      return headers;
    };
    auto with = [&](const std::string& name, const std::string& value) {
      httplib::Headers headers = page;
      headers.erase(name);
      headers.emplace(name, value);
      return headers;
    };
    struct Case {
      const char* what;
      httplib::Headers headers;
      int status;
    };
    const std::vector<Case> cases = {
        {"no Origin and no Referer", without("Origin"), 403},
        {"another site's Origin", with("Origin", "http://evil.example"), 403},
        {"another port's Origin", with("Origin", "http://127.0.0.1:1"), 403},
        {"another site's Referer",
         [&] {
           httplib::Headers h = without("Origin");
           h.emplace("Referer", "http://evil.example/");
           return h;
         }(),
         403},
        {"no CSRF token", without("X-CSRF-Token"), 403},
        {"a wrong CSRF token", with("X-CSRF-Token", "0123"), 403},
        {"no session", without("Cookie"), 403},
        {"an unknown session", with("Cookie", "oxbel_session=feed"), 403},
        {"the page's own Referer",
         [&] {
           httplib::Headers h = without("Origin");
           h.emplace("Referer", served.origin + "/#/volumes");
           return h;
         }(),
         201},
    };
    for (const Case& c : cases) {
      httplib::Result got = browser.http().Post(change, c.headers, "", "application/json");
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(got->status, c.status) << c.what << ": " << got->body;
    }
    // Reading never changes anything, so no GET may: there is none that changes.
    EXPECT_EQ(browser.get("/api/volumes?name=NEWVOL2&method=POST")->status, 200);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/volumes/NEWVOL2"));
    // Other methods are refused outright.
    httplib::Result options = browser.http().Options("/api/links");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 405);
    // A page of another site that reaches the console through a name of its own (DNS
    // rebinding) is refused even for reading.
    httplib::Result rebound =
        browser.get("/api/links", {{"Host", "evil.example:" + std::to_string(served.webPort)}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebConsole, ANameThatOnlyBeginsLikeLoopbackIsAnotherSite) {
  ProgramDir dir((std::string(kConsole) + "WebOrigin https://bbc.example.org\n").c_str());
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser browser(served);
    browser.begin();
    const std::string port = std::to_string(served.webPort);
    // A rebound name gets nothing: no page, no session, no listing, no change.
    for (const std::string& host : std::vector<std::string>{
             "127.0.0.1.evil.example:" + port, "127.evil.example:" + port,
             "127.0.0.1:1@evil.example:" + port, "127.0.0.1:" + port + "@evil.example",
             "localhost.evil.example:" + port, "[::1].evil.example:" + port, "127.0.0.1:1",
             "127.0.0.1", "evil.example:" + port, "bbc.example.org.evil.example"}) {
      for (const char* path : {"/", "/api/session", "/api/links"}) {
        httplib::Result got = browser.http().Get(path, {{"Host", host}});
        ASSERT_TRUE(got) << host;
        EXPECT_EQ(got->status, 403) << host << path;
        EXPECT_FALSE(got->has_header("Set-Cookie")) << host << path;
      }
      httplib::Headers change = browser.pageHeaders();
      change.erase("Origin");
      change.emplace("Origin", "http://" + host);
      change.emplace("Host", host);
      httplib::Result got = browser.http().Post("/api/volumes?name=REBOUND", change, "", "");
      ASSERT_TRUE(got) << host;
      EXPECT_EQ(got->status, 403) << host;
    }
    // A change whose Origin only begins like the console's is another site's too.
    for (const std::string& origin : std::vector<std::string>{
             "http://127.0.0.1.evil.example:" + port, "http://127.0.0.1:" + port + ".evil.example",
             "https://127.0.0.1:" + port, "http://127.0.0.1:" + port + "@evil.example",
             "https://bbc.example.org.evil.example", "http://bbc.example.org"}) {
      httplib::Headers change = browser.pageHeaders();
      change.erase("Origin");
      change.emplace("Origin", origin);
      httplib::Result got = browser.http().Post("/api/volumes?name=REBOUND", change, "", "");
      ASSERT_TRUE(got) << origin;
      EXPECT_EQ(got->status, 403) << origin;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/volumes/REBOUND"));
    // Loopback by any address literal, or localhost, with the console's port; and the origin
    // of the proxy the configuration names, by its own name.
    for (const std::string& host :
         std::vector<std::string>{"127.0.0.2:" + port, "localhost:" + port, "[::1]:" + port,
                                  "LOCALHOST:" + port, "bbc.example.org"})
      EXPECT_EQ(browser.get("/api/links", {{"Host", host}})->status, 200) << host;
    int made = 0;
    for (const std::string& origin :
         std::vector<std::string>{"http://localhost:" + port, "http://127.0.0.2:" + port,
                                  "https://bbc.example.org", "https://BBC.example.org:443"}) {
      httplib::Headers change = browser.pageHeaders();
      change.erase("Origin");
      change.emplace("Origin", origin);
      const std::string name = "PROXIED" + std::to_string(++made);
      httplib::Result got = browser.http().Post("/api/volumes?name=" + name, change, "", "");
      ASSERT_TRUE(got) << origin;
      EXPECT_EQ(got->status, 201) << origin << ": " << got->body;
    }
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebConsole, OnlyThePageOpensASessionSoNoOtherRequestEndsIt) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser page(served);
    page.begin();
    ASSERT_FALSE(page.cookie().empty());
    // Assets, readings and another site's loads of the page open no session of their own, so
    // that however many there are, the page's session stays.
    httplib::Client other("127.0.0.1", served.webPort);
    const std::vector<std::pair<std::string, httplib::Headers>> loads = {
        {"/icon.svg", {}},
        {"/app.css", {}},
        {"/app.js", {}},
        {"/api/links", {}},
        {"/", {{"Sec-Fetch-Site", "cross-site"}}},
        {"/api/session", {{"Sec-Fetch-Site", "cross-site"}}},
        {"/", {{"Referer", "http://evil.example/"}}},
        {"/api/session", {{"Origin", "http://evil.example"}}},
    };
    for (int round = 0; round < 40; ++round)
      for (const auto& [path, headers] : loads) {
        httplib::Result got = other.Get(path, headers);
        ASSERT_TRUE(got) << path;
        EXPECT_EQ(got->status, 200) << path;
        EXPECT_FALSE(got->has_header("Set-Cookie")) << path;
      }
    EXPECT_EQ(statusOfResult(page.post("/api/volumes?name=STILL")), 201);
    // The page itself, and its own script's look at its session, open one.
    EXPECT_TRUE(other.Get("/")->has_header("Set-Cookie"));
    EXPECT_TRUE(
        other.Get("/api/session", {{"Sec-Fetch-Site", "same-origin"}})->has_header("Set-Cookie"));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebConsole, ATokenIsAskedForFirstAndNeverShown) {
  const std::string token = "lantern-7f3a-quiet-owl";
  ProgramDir dir((std::string(kConsole) + "WebToken " + token + "\n").c_str());
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser browser(served);
    // Every request but the login page needs the token first.
    for (const char* path : {"/", "/api/links", "/api/events", "/app.js", "/?token=wrong"}) {
      httplib::Result got = browser.get(path);
      ASSERT_TRUE(got) << path;
      EXPECT_EQ(got->status, 401) << path;
      EXPECT_FALSE(got->has_header("Set-Cookie")) << path;
      EXPECT_EQ(got->body.find(token), std::string::npos);
    }
    // The login page, with its own style and icon, is everyone's.
    for (const char* path : {"/login", "/app.css", "/icon.svg"}) {
      httplib::Result got = browser.get(path);
      ASSERT_TRUE(got) << path;
      EXPECT_EQ(got->status, 200) << path;
      EXPECT_FALSE(got->has_header("Set-Cookie")) << path;
    }
    EXPECT_EQ(browser.get("/login")->body.find("Wrong token"), std::string::npos);
    // A wrong token at the login page, which says so, then the right one.
    httplib::Headers own = {{"Origin", served.origin}};
    httplib::Result wrong =
        browser.http().Post("/login", own, "token=nope", "application/x-www-form-urlencoded");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_NE(wrong->body.find("Wrong token."), std::string::npos) << wrong->body;
    // The login form of another site is refused.
    EXPECT_EQ(browser.http()
                  .Post("/login", {{"Origin", "http://evil.example"}}, "token=" + token,
                        "application/x-www-form-urlencoded")
                  ->status,
              403);
    httplib::Result login =
        browser.http().Post("/login", own, "token=" + token, "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
    EXPECT_EQ(login->get_header_value("Location"), "/");
    browser.takeCookie(login);
    EXPECT_NE(login->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);
    EXPECT_EQ(login->get_header_value("Set-Cookie").find(token), std::string::npos);
    EXPECT_EQ(browser.get("/api/links")->status, 200);

    // A bookmark with the token: taken once, and the address shown without it.
    Browser bookmark(served);
    httplib::Result marked = bookmark.get("/?token=" + token);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->status, 303);
    EXPECT_EQ(marked->get_header_value("Location"), "/");
    EXPECT_EQ(bookmark.get("/api/links")->status, 200);
    // The bookmark's address is a path of the console's, never another site's.
    for (const char* path :
         {"//evil.example/", "/\\evil.example/", "//evil.example/%2e%2e/", "/%2Fevil.example/"}) {
      Browser elsewhere(served);
      httplib::Result sent = elsewhere.get(std::string(path) + "?token=" + token);
      ASSERT_TRUE(sent) << path;
      EXPECT_EQ(sent->status, 303) << path;
      EXPECT_EQ(sent->get_header_value("Location"), "/") << path;
    }
    // With a token, the console answers any name it is reached by: the cookie guards it.
    EXPECT_EQ(bookmark.get("/api/links", {{"Host", "bbc-server.home:1"}})->status, 200);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find(token), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find(token), std::string::npos) << result.err;
}

TEST(WebConsole, WrongTokensAreSlowedDownAndAShortTokenIsRefused) {
  const std::string token = "lantern-7f3a-quiet-owl";
  ProgramDir dir((std::string(kConsole) + "WebToken " + token + "\n").c_str());
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser browser(served);
    const httplib::Headers own = {{"Origin", served.origin}};
    auto login = [&](const std::string& given) {
      return browser.http().Post("/login", own, "token=" + given,
                                 "application/x-www-form-urlencoded");
    };
    // A few wrong tries, at the login page or in a bookmark, are answered as such ...
    for (int i = 0; i < 4; ++i) EXPECT_EQ(login("guess" + std::to_string(i))->status, 401);
    EXPECT_EQ(browser.get("/?token=guess")->status, 401);
    // ... then the address waits, and even the right token is not looked at until it has.
    for (const httplib::Result& early : {login(token), browser.get("/?token=" + token)}) {
      ASSERT_TRUE(early);
      EXPECT_EQ(early->status, 429);
      EXPECT_NE(early->body.find("Too many wrong tokens: try again in 1 second."),
                std::string::npos)
          << early->body;
      EXPECT_EQ(early->get_header_value("Retry-After"), "1");
      EXPECT_FALSE(early->has_header("Set-Cookie"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(login("guess")->status, 401);
    httplib::Result again = login(token);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 429);
    EXPECT_EQ(again->get_header_value("Retry-After"), "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(login(token)->status, 303);
    // The right token starts the address afresh.
    EXPECT_EQ(login("guess")->status, 401);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;

  // A token short enough to be guessed is refused at start, saying how to make a good one.
  ProgramDir shortToken((std::string(kConsole) + "WebToken fifteen-letters\n").c_str());
  result = shortToken.run({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("error in line 3 of 'oxbel.cnf'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("at least 16 characters"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("head -c 18 /dev/urandom | base64"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("fifteen"), std::string::npos) << result.err;
}

// ---- the console's bounds, on a console of the test's own with short times ---------------------

// Reads what fd sends until it closes, at most timeout.
std::string readUntilClosed(int fd, std::chrono::seconds timeout) {
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, n);
  return got;
}

TEST(WebConsole, SlowAndIdleClientsCannotStarveTheOthers) {
  web::LinkBoard board({"tcp:127.0.0.1:5050"});
  web::WebOptions options;
  options.host = "127.0.0.1";
  options.port = "0";
  options.maxConnections = 6;
  options.maxPerAddress = 4;
  options.headerTime = std::chrono::seconds(1);
  options.stallTime = std::chrono::seconds(1);
  options.idleTime = std::chrono::seconds(1);
  web::WebConsole console(options, board);
  std::string error;
  ASSERT_TRUE(console.start(error)) << error;
  const std::string address = console.address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));

  // A client that sends its request a byte at a time is cut off once its head is overdue.
  const int slow = connectToLoopback(port);
  ASSERT_GE(slow, 0);
  const std::string head = "GET /api/links HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  const auto started = std::chrono::steady_clock::now();
  bool cut = false;
  for (size_t i = 0; i < 200 && !cut; ++i) {
    const char byte = i < head.size() ? head[i] : 'x';
    cut = send(slow, &byte, 1, MSG_NOSIGNAL) < 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!cut) {
      char peek;
      cut = recv(slow, &peek, 1, MSG_DONTWAIT) == 0;
    }
  }
  EXPECT_TRUE(cut) << "a client trickling its head was served for "
                   << std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now() - started)
                          .count()
                   << " s";
  close(slow);

  // Idle connections of one address beyond its bound are turned away at once ...
  std::vector<int> idle;
  for (int i = 0; i < options.maxPerAddress; ++i) idle.push_back(connectToLoopback(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int over = connectToLoopback(port);
  ASSERT_GE(over, 0);
  EXPECT_TRUE(readUntilClosed(over, std::chrono::seconds(3)).starts_with("HTTP/1.1 503"));
  close(over);
  // ... and once they are dropped for idling, requests are answered again.
  for (int fd : idle) {
    EXPECT_EQ(readUntilClosed(fd, std::chrono::seconds(5)), "");
    close(fd);
  }
  httplib::Client http("127.0.0.1", port);
  httplib::Result got = http.Get("/api/links");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  console.stop();
}

TEST(WebConsole, ABadParameterIsRefusedAndNeverHoldsALivePage) {
  web::LinkBoard board({"tcp:127.0.0.1:5050"});
  web::WebOptions options;
  options.host = "127.0.0.1";
  options.port = "0";
  options.maxStreams = 2;
  web::WebConsole console(options, board);
  std::string error;
  ASSERT_TRUE(console.start(error)) << error;
  const std::string address = console.address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(5);
  for (const char* after : {"x", "-1", "1x", "", "99999999999999999999", "%201"}) {
    for (const char* path : {"/api/events?after=", "/api/requests?after="}) {
      httplib::Result got = http.Get(path + std::string(after));
      ASSERT_TRUE(got) << path << after;
      EXPECT_EQ(got->status, 400) << path << after << ": " << got->body;
    }
  }
  // Every live page is still there to be had.
  std::atomic<int> opened{0};
  std::vector<std::thread> pages;
  for (int i = 0; i < options.maxStreams; ++i)
    pages.emplace_back([&] {
      httplib::Client page("127.0.0.1", port);
      page.set_read_timeout(5);
      page.Get(
          "/api/events?after=0", [](const httplib::Response& r) { return r.status == 200; },
          [&](const char*, size_t) {
            ++opened;
            return false;
          });
    });
  for (std::thread& page : pages) page.join();
  EXPECT_EQ(opened, options.maxStreams);
  // A page left gives its slot back when it goes, not at the stream's next write: many pages
  // opened and left one after another, as a browser's reloads do, each get one.
  for (int i = 0; i < 4 * options.maxStreams; ++i) {
    bool live = false;
    for (int attempt = 0; attempt < 50 && !live; ++attempt) {
      httplib::Client page("127.0.0.1", port);
      page.set_read_timeout(5);
      // A refusal (503) ends at its head; a live page's stream sends its first event.
      page.Get(
          "/api/events", [](const httplib::Response& r) { return r.status == 200; },
          [&](const char*, size_t) {
            live = true;
            return false;
          });
      if (!live) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(live) << "page " << i;
  }
  console.stop();
}

TEST(WebConsole, ASessionEndsWhenSignedOutOrIdleWithAToken) {
  web::LinkBoard board({"tcp:127.0.0.1:5050"});
  web::WebOptions options;
  options.host = "127.0.0.1";
  options.port = "0";
  options.token = "lantern-7f3a-quiet-owl";
  options.sessionIdle = std::chrono::seconds(1);
  web::WebConsole console(options, board);
  std::string error;
  ASSERT_TRUE(console.start(error)) << error;
  const std::string address = console.address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  const std::string origin = address.substr(0, address.size() - 1);
  httplib::Client http("127.0.0.1", port);
  auto signIn = [&] {
    httplib::Result login = http.Post("/login", {{"Origin", origin}}, "token=" + options.token,
                                      "application/x-www-form-urlencoded");
    EXPECT_EQ(statusOfResult(login), 303);
    const std::string set = login ? login->get_header_value("Set-Cookie") : "";
    return set.substr(0, set.find(';'));
  };
  auto links = [&](const std::string& cookie) {
    return statusOfResult(http.Get("/api/links", {{"Cookie", cookie}}));
  };

  // Used within its idle time, a session lasts; left idle for longer, it is gone.
  const std::string idle = signIn();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(links(idle), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(links(idle), 401);
  nlohmann::json gone = jsonOf(http.Get("/api/session", {{"Cookie", idle}}));
  EXPECT_EQ(gone["error"], "the console's token is needed") << gone;

  // Signed out, a session is gone at once, and its cookie is cleared; only the page's own
  // sign-out does it.
  const std::string cookie = signIn();
  nlohmann::json session = jsonOf(http.Get("/api/session", {{"Cookie", cookie}}));
  EXPECT_EQ(session["token"], true) << session;
  const std::string csrf = session["csrf"].get<std::string>();
  EXPECT_EQ(
      statusOfResult(http.Post(
          "/logout",
          {{"Cookie", cookie}, {"Origin", "http://evil.example"}, {"X-CSRF-Token", csrf}}, "", "")),
      403);
  EXPECT_EQ(links(cookie), 200);
  httplib::Result out = http.Post(
      "/logout", {{"Cookie", cookie}, {"Origin", origin}, {"X-CSRF-Token", csrf}}, "", "");
  EXPECT_EQ(statusOfResult(out), 204);
  ASSERT_TRUE(out);
  EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(links(cookie), 401);
  console.stop();
}

}  // namespace
}  // namespace oxbel::test
