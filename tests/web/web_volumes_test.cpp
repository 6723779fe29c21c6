// The volumes through the web console's API, against what a BBC on the link sees of them: every
// endpoint, the names a request may not reach with, the limits, and a race with a BBC.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TestData.h"
#include "tests/web/WebProgram.h"

namespace oxbel::test {
namespace {

// Port 0 asks the system for a free port on each listener, so tests running side by side do not
// collide; the ports really taken come back in Served. The log's name is relative, and the tests
// find it in the ProgramDir.
const char kConsole[] =
    "LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\nLogRequests requests.log\n";

// Builds the query that names one file, with no leading "?" or "&", so callers add their own and
// append further parameters. Only the name is escaped: "$.NOTES" becomes "%24.NOTES". The volume
// goes in as it stands, so it must need no escaping.
std::string at(const std::string& volume, int drive, const std::string& name) {
  return "volume=" + volume + "&drive=" + std::to_string(drive) +
         "&name=" + httplib::detail::encode_query_param(name);
}

// A Result with no answer in it must not be dereferenced. These two turn it into a text and a
// status that no check here expects, so a dropped connection fails the test instead of crashing
// it; status 0 fails the ">= 400" checks too.
std::string bodyOf(const httplib::Result& result) { return result ? result->body : "(no answer)"; }
int statusOf(const httplib::Result& result) { return result ? result->status : 0; }

// The BBC's OSFILE load of spec: the catalogue block's words and the data, described.
std::string bbcLoad(Bbc& bbc, const std::string& spec) {
  // The replies are read one at a time because their number depends on what they say: an error is
  // the whole answer, and the data reply follows only a byte of 1. Waiting for a reply that is not
  // coming would stall the test. An empty request list sends nothing and just reads on.
  std::vector<Reply> got = bbc.replies(req::osfileLoad(spec), 1);
  if (got[0].isError()) return describe(got);
  std::vector<Reply> more = bbc.replies({}, 1);
  got.push_back(more[0]);
  if (more[0].isByte() && more[0].byte() == 1) got.push_back(bbc.replies({}, 1)[0]);
  return describe(got);
}

// Walks one volume through its life in a fixed order, each step standing on the one before:
// upload, views, lock, rename, delete, then titles, new volumes and images. The log is read at the
// end, when the server has stopped. A step put in the middle can change what the later counts and
// catalogues show.
TEST(WebVolumes, EveryEndpointChangesWhatTheBbcSees) {
  ProgramDir dir(kConsole);
  // An ASSERT inside the lambda returns from the lambda only, so the exit code and the files are
  // still checked after it has failed.
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    Bbc bbc(served);
    ASSERT_EQ(bbc.ask({{255, 240}}), "byte 92");

    nlohmann::json volumes = jsonOf(web.get("/api/volumes"));
    // ASSERT rather than EXPECT, as the lines below index both entries.
    ASSERT_EQ(volumes.size(), 2u) << volumes;
    EXPECT_EQ(volumes[0]["name"], "OxBoot");
    EXPECT_EQ(volumes[0]["kind"], "directory");
    EXPECT_EQ(volumes[1]["name"], "_");

    // An upload is the BBC's file, byte for byte, with its addresses.
    const std::string notes = "Notes\rof a BBC\r";
    // Addresses are hexadecimal, with or without a leading "&". In the query that "&" must be
    // written %26, or it would begin a new parameter: exec=%268023 arrives as "&8023".
    httplib::Result put =
        web.put("/api/file?" + at("OxBoot", 0, "$.NOTES") + "&load=1900&exec=%268023", notes);
    ASSERT_EQ(statusOf(put), 201) << bodyOf(put);
    EXPECT_EQ(bbcLoad(bbc, ":0.$.NOTES"),
              wordData({0x1900, 0x8023, static_cast<uint32_t>(notes.size()), 0}) + " | byte 1 | " +
                  describe(Reply{kReplyLongData, bytesOf(notes)}));
    nlohmann::json catalogue = jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=0"));
    EXPECT_EQ(catalogue["bootOption"], 3);
    ASSERT_EQ(catalogue["files"].size(), 1u);
    // The whole object is compared, so a field added to a file's entry fails here until it is
    // listed. The addresses are eight-digit hexadecimal strings, while the length is a plain
    // number.
    EXPECT_EQ(catalogue["files"][0], nlohmann::json({{"name", "$.NOTES"},
                                                     {"load", "00001900"},
                                                     {"exec", "00008023"},
                                                     {"length", notes.size()},
                                                     {"locked", false}}));
    // Downloads, raw and with the .inf sidecar.
    EXPECT_EQ(bodyOf(web.get("/api/file?" + at("OxBoot", 0, "$.NOTES"))), notes);
    // The last field is the length in hexadecimal: 5 letters, a return, 8 characters and a return
    // make 15, which is 0F.
    EXPECT_EQ(bodyOf(web.get("/api/file?" + at("OxBoot", 0, "$.NOTES") + "&inf=1")),
              "$.NOTES 00001900 00008023 0000000F\n");
    EXPECT_EQ(statusOf(web.get("/api/file?" + at("OxBoot", 0, "$.GONE"))), 404);

    // The views of a file, chosen as the volume tool chooses, and any other asked for.
    nlohmann::json view = jsonOf(web.get("/api/view?" + at("OxBoot", 0, "$.NOTES")));
    EXPECT_EQ(view["view"], "text");
    // The BBC ends its lines with a carriage return (0D), and the text view gives newlines in
    // their place. The dump below still shows the 0D, so the conversion belongs to the view and
    // not to the stored file.
    EXPECT_EQ(view["text"], "Notes\nof a BBC\n");
    view = jsonOf(web.get("/api/view?" + at("OxBoot", 0, "$.NOTES") + "&as=dump"));
    EXPECT_TRUE(view["text"].get<std::string>().starts_with("1900 4E 6F 74 65 73 0D")) << view;
    // A MODE 1 screen (20 KB from &3000) as a PNG, and a MODE 7 one (1 KB from &7C00) in HTML.
    ASSERT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.SCREEN") + "&load=3000",
                               std::string(20480, '\x0F'))),
              201);
    // No "as" is given, so the server has to recognise the screen by itself. 20480 bytes from
    // &3000 end exactly at &8000, the top of the BBC's RAM.
    view = jsonOf(web.get("/api/view?" + at("OxBoot", 0, "$.SCREEN")));
    EXPECT_EQ(view["view"], "screen") << view;
    httplib::Result png = web.get("/api/view?" + at("OxBoot", 0, "$.SCREEN") + "&as=screen&png=1");
    ASSERT_EQ(statusOf(png), 200);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    // "\x89" stops at the P, which is no hexadecimal digit. A letter from A to F there would be
    // read as part of the escape.
    EXPECT_TRUE(png->body.starts_with("\x89PNG\r\n"));
    // A MODE 7 screen is 25 rows of 40 characters. The replacement is 6 bytes for 6, a control
    // code and five letters, so the size stays at 1000.
    std::string teletext(1000, ' ');
    teletext.replace(0, 6, "\x81HELLO");
    ASSERT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.MODE7") + "&load=7C00", teletext)),
              201);
    view = jsonOf(web.get("/api/view?" + at("OxBoot", 0, "$.MODE7")));
    EXPECT_EQ(view["view"], "mode7") << view;
    EXPECT_NE(view["html"].get<std::string>().find("HELLO"), std::string::npos) << view;
    // The two refusals differ: 422 is a view that exists but does not fit this file, 400 is a view
    // there is no such name for.
    EXPECT_EQ(statusOf(web.get("/api/view?" + at("OxBoot", 0, "$.NOTES") + "&as=basic")), 422);
    EXPECT_EQ(statusOf(web.get("/api/view?" + at("OxBoot", 0, "$.NOTES") + "&as=nothing")), 400);
    // Leaves $.NOTES as the only file of the drive. The search near the end counts its hits over
    // every volume, so OxBoot has to be empty by then.
    for (const char* name : {"$.SCREEN", "$.MODE7"})
      EXPECT_EQ(statusOf(web.del("/api/file?" + at("OxBoot", 0, name))), 204);

    // Locked: neither the BBC nor the console may delete it.
    EXPECT_EQ(statusOf(web.post("/api/access?" + at("OxBoot", 0, "$.NOTES") + "&locked=1")), 200);
    EXPECT_EQ(bbc.ask(req::osfileDelete(":0.$.NOTES")), "error 195 Locked");
    httplib::Result locked = web.del("/api/file?" + at("OxBoot", 0, "$.NOTES"));
    EXPECT_EQ(statusOf(locked), 409);
    // The console's refusal carries the text the BBC got with its error 195, so both sides read
    // the same word.
    EXPECT_EQ(jsonOf(locked)["error"], "Locked");
    // Has to be undone before going on, since the delete further down would be refused with 409 as
    // this one was.
    EXPECT_EQ(statusOf(web.post("/api/access?" + at("OxBoot", 0, "$.NOTES") + "&locked=0")), 200);

    // Renamed and deleted, as the BBC's *INFO and OSFILE see it.
    EXPECT_EQ(statusOf(web.post("/api/rename?" + at("OxBoot", 0, "$.NOTES") + "&to=%24.MEMO")),
              200);
    // What the BBC is told of a file that is not there: filler addresses, zero length and byte 0,
    // where a file that exists gives byte 1. It is compared both for the old name after the rename
    // and for the new one after the delete.
    const std::string none = wordData({0xDEADDEAD, 0xDEADDEAD, 0, 0}) + " | byte 0";
    EXPECT_EQ(bbc.ask(req::osfileReadInfo(":0.$.NOTES"), 2), none);
    EXPECT_EQ(bbc.ask(req::osfileReadInfo(":0.$.MEMO"), 2),
              wordData({0x1900, 0x8023, static_cast<uint32_t>(notes.size()), 0}) + " | byte 1");
    EXPECT_EQ(statusOf(web.del("/api/file?" + at("OxBoot", 0, "$.MEMO"))), 204);
    EXPECT_EQ(bbc.ask(req::osfileReadInfo(":0.$.MEMO"), 2), none);
    // A second delete of the same name is 404 and not another 204: a delete reports whether there
    // was anything to remove.
    EXPECT_EQ(statusOf(web.del("/api/file?" + at("OxBoot", 0, "$.MEMO"))), 404);

    // The boot option of a drive, as the volume's BootOpt keeps it.
    EXPECT_EQ(statusOf(web.post("/api/boot?volume=OxBoot&drive=2&option=1")), 200);
    EXPECT_EQ(jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=2"))["bootOption"], 1);
    // BootOpt holds one byte for each of the drives 0 to 7. Only the byte at index 2 has changed;
    // the others keep the 3 that a new volume starts with, the value the catalogue of drive 0
    // showed above.
    EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/BootOpt"), Bytes({3, 3, 1, 3, 3, 3, 3, 3}));
    EXPECT_EQ(statusOf(web.post("/api/boot?volume=OxBoot&drive=2&option=4")), 400);

    // The disc title of a drive, of a directory volume and (below) of an image.
    EXPECT_EQ(statusOf(web.post("/api/title?volume=OxBoot&drive=0&title=MY%20DISC")), 200);
    EXPECT_EQ(jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=0"))["title"], "MY DISC");
    // "THIRTEEN LONG" is 8 + 1 + 4 = 13 characters, one more than the 12 a DFS title has room for.
    // The attempt is still logged, as an error, which the list after the run looks for.
    EXPECT_EQ(statusOf(web.post("/api/title?volume=OxBoot&drive=0&title=THIRTEEN%20LONG")), 400);

    // A new volume, which the BBC can mount; a second of its name is refused.
    EXPECT_EQ(statusOf(web.post("/api/volumes?name=FRESH")), 201);
    // Differs from the first in case only, so volume names are taken as equal whatever their case.
    EXPECT_EQ(statusOf(web.post("/api/volumes?name=fresh")), 409);
    EXPECT_EQ(bbc.ask(req::vol("FRESH"), 2), "text Volume changed to 'FRESH'\r\n | byte 1");

    // A disc image as an image volume and unpacked into a directory volume; the same files.
    ASSERT_TRUE(dfsFolderPresent());
    // Read from the test data once and sent three times: as an image, to be unpacked, and under a
    // name already taken.
    const Bytes image = readFile(kDfsDir + "/demo.ssd");
    const std::string imageText(image.begin(), image.end());
    EXPECT_EQ(statusOf(web.put("/api/images?name=DEMO&kind=ssd", imageText)), 201);
    EXPECT_EQ(statusOf(web.put("/api/images?name=DEMODIR&kind=ssd&unpack=1", imageText)), 201);
    EXPECT_EQ(statusOf(web.put("/api/images?name=DEMO&kind=ssd", imageText)), 409);
    const nlohmann::json fromImage = jsonOf(web.get("/api/catalogue?volume=DEMO&drive=0"));
    const nlohmann::json unpacked = jsonOf(web.get("/api/catalogue?volume=DEMODIR&drive=0"));
    EXPECT_FALSE(fromImage["files"].empty());
    // Compares names, addresses, lengths and locks together, so unpacking may lose none of them.
    // The titles and free space lie outside "files" and are not compared.
    EXPECT_EQ(fromImage["files"], unpacked["files"]);
    EXPECT_EQ(statusOf(web.post("/api/title?volume=DEMO&drive=0&title=RETITLED")), 200);
    EXPECT_EQ(jsonOf(web.get("/api/catalogue?volume=DEMO&drive=0"))["title"], "RETITLED");
    // Packed again, the unpacked volume gives an image of the same files.
    httplib::Result packed = web.get("/api/image?volume=DEMODIR&kind=ssd");
    ASSERT_EQ(statusOf(packed), 200);
    // An 80-track side in full: 80 tracks of 10 sectors of 256 bytes are 204800, however little
    // the files fill.
    EXPECT_EQ(packed->body.size(), 204800u);
    EXPECT_EQ(statusOf(web.put("/api/images?name=REPACKED&kind=ssd", packed->body)), 201);
    EXPECT_EQ(jsonOf(web.get("/api/catalogue?volume=REPACKED&drive=0"))["files"],
              unpacked["files"]);

    // A search across every volume.
    nlohmann::json found =
        jsonOf(web.get("/api/search?name=" + fromImage["files"][0]["name"].get<std::string>()));
    // DEMO, DEMODIR and REPACKED hold the same files, so one name is found three times. FRESH was
    // never written to and OxBoot was emptied above; a file of this name left in either would make
    // a fourth.
    ASSERT_EQ(found.size(), 3u) << found;
    EXPECT_EQ(found[0]["volume"], "DEMO");
    EXPECT_EQ(found[1]["volume"], "DEMODIR");
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Each change is in the request log as the console's, named after its browser.
  const Bytes logged = readFile(dir.path() + "/requests.log");
  const std::string log(logged.begin(), logged.end());
  // Refused changes are in the list as well as those that succeeded: the long title and the second
  // "fresh" each leave a line with their error.
  for (const char* change :
       {" OSFILE save :0.$.NOTES -> data, byte 1", " *ACCESS :0.$.NOTES L -> empty",
        " *RENAME :0.$.NOTES :0.$.MEMO -> empty", " OSFILE delete :0.$.MEMO -> data, byte 1",
        " OSFSC *OPT -> empty", " title OxBoot:0 MY DISC -> empty",
        " title OxBoot:0 THIRTEEN LONG -> error 0 ", " new volume FRESH -> empty",
        " new volume fresh -> error 0 volume 'fresh' exists", " new image DEMO.ssd -> empty",
        " unpack image DEMODIR.ssd -> empty", " title DEMO:0 RETITLED -> empty"}) {
    // ASSERT here, because with npos the search backwards would start at the end of the log and
    // check some unrelated line.
    const size_t found = log.find(change);
    ASSERT_NE(found, std::string::npos) << change << " is not in:\n" << log;
    // For a change on the first line rfind gives npos, and adding 1 wraps it to 0, the start of
    // the log, so that case needs no branch of its own.
    const size_t lineStart = log.rfind('\n', found) + 1;
    EXPECT_EQ(log.substr(lineStart + 24, 14), "web 127.0.0.1:") << log.substr(lineStart, 80);
  }
}

// Sends names that point elsewhere, match several files or are no names at all, then looks at the
// disk. The statuses alone would not do: a request can be refused and still leave something
// behind, so the test ends with a list of everything that exists.
TEST(WebVolumes, NoNameFromARequestReachesOutsideTheVolumes) {
  ProgramDir dir(kConsole);
  // Stands beside the volumes directory, where a name that climbed out with ".." would find it. It
  // has to hold the same text after the run.
  writeFile(dir.path() + "/secret", std::string("outside"));
  // In the host's directory "$.KEPT" is the file _doKEPT. It is the one real file of the drive,
  // the target that a wildcard or a bad rename would hit.
  writeFile(dir.path() + "/volumes/OxBoot/0/_doKEPT", std::string("kept"));
  // A link that leads out of the volumes is absent to the BBC, and so to the console.
  std::filesystem::create_symlink(dir.path() + "/secret", dir.path() + "/volumes/OxBoot/0/_doLINK");
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // Written as they go into the URL, some raw and some escaped, so at() is not used: escaping
    // "%2e%2e" again would send the literal text instead of "..". "OxB*" matches just one volume
    // and must still be refused, not resolved to OxBoot.
    const std::vector<std::string> volumes = {"..", "%2e%2e", "../OxBoot", "/etc",    "a%2Fb",
                                              "*",  "OxB*",   "%00",       ".hidden", ""};
    for (const std::string& volume : volumes) {
      const std::string query = "volume=" + volume + "&drive=0&name=%24.X";
      // Any refusal will do here, as the endpoints may differ in which one they give. A missing
      // answer counts as 0 and fails.
      EXPECT_GE(statusOf(web.get("/api/file?" + query)), 400) << volume;
      EXPECT_GE(statusOf(web.put("/api/file?" + query, "x")), 400) << volume;
      EXPECT_GE(statusOf(web.get("/api/catalogue?" + query)), 400) << volume;
      EXPECT_GE(statusOf(web.post("/api/volumes?name=" + volume)), 400) << volume;
    }
    // ("/" is a character of Acorn names, "$./etc" a file of drive 0 like any other.)
    const std::vector<std::string> names = {"%24.%2e%2e%2fsecret",
                                            "../secret",
                                            "%24.A%00B",
                                            "%24.A%0DB",
                                            "%24.*",
                                            "%24.KE%23T",
                                            "%24.",
                                            "%2Fetc%2Fpasswd",
                                            "%24.A.B",
                                            "%24.%2e%2e",
                                            ""};
    // "$.*" and "$.KE#T" match $.KEPT if wildcards are honoured, so a delete that took them would
    // remove it. Others carry a NUL, a carriage return, an empty leaf name or two dots too many.
    for (const std::string& name : names) {
      const std::string query = "volume=OxBoot&drive=0&name=" + name;
      EXPECT_GE(statusOf(web.get("/api/file?" + query)), 400) << name;
      EXPECT_GE(statusOf(web.put("/api/file?" + query, "x")), 400) << name;
      EXPECT_GE(statusOf(web.del("/api/file?" + query)), 400) << name;
      // The source is valid and only the new name is bad, so the refusal comes from "to". $.KEPT
      // must survive each pass, or the next one would be refused for its absence and prove
      // nothing.
      EXPECT_GE(statusOf(web.post("/api/rename?volume=OxBoot&drive=0&name=%24.KEPT&to=" + name)),
                400)
          << name;
    }
    // 404, as for a file that does not exist: the link is not followed and its presence is not
    // given away.
    EXPECT_EQ(statusOf(web.get("/api/file?volume=OxBoot&drive=0&name=%24.LINK")), 404);
    // Drives run from 0 to 7, so 8 and -1 are the nearest values outside at each end.
    EXPECT_GE(statusOf(web.get("/api/catalogue?volume=OxBoot&drive=8")), 400);
    EXPECT_GE(statusOf(web.get("/api/catalogue?volume=OxBoot&drive=-1")), 400);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(dir.path() + "/secret"), bytesOf("outside"));
  EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doKEPT"), bytesOf("kept"));
  // Nothing was made anywhere but in the volumes.
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    made.push_back(entry.path().lexically_relative(dir.path()).string());
  // The iterator promises no order, so the names are sorted before the comparison. This is byte
  // order: digits come before capitals, and capitals before small letters.
  std::sort(made.begin(), made.end());
  // The exact list, including what the server itself makes at its start: BootOpt, FnTrans and the
  // quicky volume. Anything new that it creates there has to be added here, in sorted place.
  EXPECT_EQ(made,
            (std::vector<std::string>{
                "oxbel.cnf", "quicky", "quicky/_", "quicky/_/0", "quicky/_/2", "quicky/_/BootOpt",
                "quicky/_/FnTrans", "requests.log", "secret", "volumes", "volumes/OxBoot",
                "volumes/OxBoot/0", "volumes/OxBoot/0/_doKEPT", "volumes/OxBoot/0/_doLINK",
                "volumes/OxBoot/2", "volumes/OxBoot/BootOpt", "volumes/OxBoot/FnTrans"}));
}

// The other side of the test above: names with quotes, colons and percent signs are valid to the
// BBC, so each one saved over the link must work with the console's endpoints too.
TEST(WebVolumes, EveryNameTheServerTakesIsReachable) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    Bbc bbc(served);
    ASSERT_EQ(bbc.ask({{255, 240}}), "byte 92");
    for (const std::string& name :
         {std::string("$.A\"B"), std::string("$.C:D"), std::string("!.E%F"), std::string("\".G")}) {
      const std::string saved =
          bbc.ask(req::osfileSave(":0." + name, 0x1900, 0x8023, bytesOf("saved")), 2);
      // Two replies are joined in this text, the data and then the byte; byte 1 means the file was
      // saved.
      ASSERT_TRUE(saved.ends_with("byte 1")) << name << ": " << saved;
      const nlohmann::json catalogue = jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=0"));
      // The name is turned into JSON before the search, because the catalogue's text holds it
      // escaped: $.A"B stands there as "$.A\"B", and the bare name would not be found.
      EXPECT_NE(catalogue.dump().find(nlohmann::json(name).dump()), std::string::npos) << catalogue;
      EXPECT_EQ(bodyOf(web.get("/api/file?" + at("OxBoot", 0, name))), "saved") << name;
      EXPECT_EQ(statusOf(web.get("/api/view?" + at("OxBoot", 0, name))), 200) << name;
      // The new name keeps the odd character and so has to be escaped as well; the "%F" of
      // "!.E%F2" would otherwise be read as the start of an escape.
      const std::string to = name + "2";
      EXPECT_EQ(statusOf(web.post("/api/rename?" + at("OxBoot", 0, name) +
                                  "&to=" + httplib::detail::encode_query_param(to))),
                200)
          << name;
      EXPECT_EQ(statusOf(web.post("/api/access?" + at("OxBoot", 0, to) + "&locked=0")), 200)
          << name;
      // 201 again, though the file exists: a put replaces it.
      EXPECT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, to), "again")), 201) << name;
      // Just the kind of the first reply is compared. A refusal would begin with "error", so
      // "data" shows that the BBC can load what the console renamed and rewrote.
      EXPECT_EQ(bbcLoad(bbc, ":0." + to).substr(0, 4), "data") << name;
      EXPECT_EQ(statusOf(web.del("/api/file?" + at("OxBoot", 0, to))), 204) << name;
    }
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, ADownloadedImageIsNamedAsAFileIsAndANewVolumeNameIsPlain) {
  ProgramDir dir(kConsole);
  // Made directly on the disk, since the console refuses to create such a name, as the loops below
  // show; a volume from elsewhere may still have one.
  const std::string odd = "x.html\";x=\"";
  for (const char* drive : {"/0", "/2"})
    std::filesystem::create_directories(dir.path() + "/volumes/" + odd + drive);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    httplib::Result image =
        web.get("/api/image?volume=" + httplib::detail::encode_query_param(odd) + "&kind=ssd");
    ASSERT_EQ(statusOf(image), 200) << bodyOf(image);
    // Each quote becomes "_" while the ";" stays, being harmless inside the quotes: x.html";x="
    // gives x.html_;x=_ and then ".ssd". A quote left in would end the filename early, and the
    // rest would be read as a further parameter.
    EXPECT_EQ(image->get_header_value("Content-Disposition"),
              "attachment; filename=\"x.html_;x=_.ssd\"");
    // A quote, a semicolon, a tab and a delete character, escaped for the URL.
    for (const char* name : {"A%22B", "A%3BB", "A%09B", "A%7FB"})
      EXPECT_EQ(statusOf(web.post("/api/volumes?name=" + std::string(name))), 400) << name;
    for (const char* name : {"A%22B", "A%3BB"})
      EXPECT_EQ(statusOf(web.put("/api/images?kind=ssd&name=" + std::string(name),
                                 std::string(512, '\0'))),
                400)
          << name;
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, ANewDirectoryVolumeIsNoImageByNameAndAVolumesKindIsWhatItIs) {
  ProgramDir dir(kConsole);
  // A directory named as an image, as another program may leave one.
  for (const char* drive : {"/0", "/2"})
    std::filesystem::create_directories(dir.path() + "/volumes/OLD.ssd" + drive);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // The ending is refused in any case, for the server would take such a name for an image.
    // "PICS.ssd2" below is accepted, as only a whole .ssd or .dsd at the end counts.
    for (const char* name : {"PICS.ssd", "PICS.DSD", "pics.Ssd"})
      EXPECT_EQ(statusOf(web.post("/api/volumes?name=" + std::string(name))), 400) << name;
    EXPECT_EQ(statusOf(web.post("/api/volumes?name=PICS.ssd2")), 201);
    ASSERT_TRUE(dfsFolderPresent());
    const Bytes image = readFile(kDfsDir + "/demo.ssd");
    ASSERT_EQ(statusOf(web.put("/api/images?name=DEMO&kind=ssd",
                               std::string(image.begin(), image.end()))),
              201);
    std::map<std::string, std::string> kinds;
    // Each volume is taken by value, so that the free space can be erased from it before it is
    // written out as text.
    for (nlohmann::json volume : jsonOf(web.get("/api/volumes"))) {
      // The host's free space moves with whatever else is written there.
      for (nlohmann::json& drive : volume["drives"]) drive.erase("free");
      // Kind and drives are joined into one string per volume. The JSON library keeps an object's
      // keys in alphabetical order and writes no spaces, so "drive" comes before "files" and the
      // text can be compared whole.
      kinds[volume["name"].get<std::string>()] =
          volume["kind"].get<std::string>() + " " + volume["drives"].dump();
    }
    EXPECT_EQ(kinds["OLD.ssd"], "directory [{\"drive\":0,\"files\":0},{\"drive\":2,\"files\":0}]");
    // A volume that is missing from the list reads as an empty string here, so it fails the
    // comparison instead of throwing.
    EXPECT_EQ(kinds["PICS.ssd2"].substr(0, 10), "directory ");
    EXPECT_EQ(kinds["DEMO"].substr(0, 4), "ssd ");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/volumes/PICS.ssd"));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, ARefusalOfTheServerIsTheClientsErrorWithTheBbcsNumberAndText) {
  ProgramDir dir(kConsole);
  ASSERT_TRUE(dfsFolderPresent());
  // Two files of the catalogue overlap: the image is served read-only.
  Bytes image = readFile(kDfsDir + "/demo.ssd");
  // The second catalogue sector starts at 256 with 8 bytes for the disc as a whole, then 8 bytes
  // for each file, the last being the low byte of its start sector. So byte 271 moves the first
  // listed file to sector 2, straight after the catalogue.
  image[256 + 8 + 7] = 2;
  writeFile(dir.path() + "/volumes/DAMAGED.ssd", image);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // All four requests are sent, in this order, while the list is built; the loop then goes
    // through the answers. Each endpoint that changes a file has one entry.
    for (const httplib::Result& refused :
         {web.put("/api/file?" + at("DAMAGED", 0, "$.NEW"), "new"),
          web.del("/api/file?" + at("DAMAGED", 0, "$.!Boot")),
          web.post("/api/rename?" + at("DAMAGED", 0, "$.!Boot") + "&to=%24.OTHER"),
          web.post("/api/access?" + at("DAMAGED", 0, "$.!Boot") + "&locked=1")}) {
      EXPECT_EQ(statusOf(refused), 409) << bodyOf(refused);
      // Compared whole, so the body is the BBC's error number and text and nothing more.
      EXPECT_EQ(jsonOf(refused), nlohmann::json({{"error", "Disc error"}, {"number", 199}}));
    }
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Byte for byte the image written before the start: the server has neither changed it nor mended
  // it.
  EXPECT_EQ(readFile(dir.path() + "/volumes/DAMAGED.ssd"), image);
}

TEST(WebVolumes, TheConsolesOwnRequestsAreShownWithTheLinksUnderTheBrowsersName) {
  // Not logged: the links page shows them all the same.
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\n");
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // The number of the newest line so far. Asking for what comes after it leaves out whatever was
    // shown earlier, so the two changes below are the only lines expected.
    const uint64_t before = jsonOf(web.get("/api/requests"))["last"].get<uint64_t>();
    ASSERT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.NOTES"), "notes")), 201);
    ASSERT_EQ(statusOf(web.post("/api/volumes?name=FRESH")), 201);
    const nlohmann::json shown = jsonOf(web.get("/api/requests?after=" + std::to_string(before)));
    // Exactly two, so the console's reads, such as the request for this list, are not shown among
    // them.
    ASSERT_EQ(shown["requests"].size(), 2u) << shown;
    const std::string save = shown["requests"][0]["line"].get<std::string>();
    const std::string made = shown["requests"][1]["line"].get<std::string>();
    EXPECT_NE(save.find(" web 127.0.0.1:"), std::string::npos) << save;
    EXPECT_NE(save.find(" OSFILE save :0.$.NOTES -> data, byte 1"), std::string::npos) << save;
    EXPECT_NE(made.find(" web 127.0.0.1:"), std::string::npos) << made;
    EXPECT_NE(made.find(" new volume FRESH -> empty"), std::string::npos) << made;
    // Null, because the request came over no link; the browser is named in the line itself.
    EXPECT_EQ(shown["requests"][0]["link"], nullptr);
    // The live list has them too.
    httplib::Client live("127.0.0.1", served.webPort);
    // Ends the stream if the expected line does not come, so the test fails rather than hangs.
    live.set_read_timeout(5);
    std::string events;
    // The stream has no end of its own: returning false from the receiver closes it. What arrives
    // is gathered first, since a line may be split between two calls. The new volume is the later
    // change, so the save has arrived by the time it is seen.
    live.Get("/api/events?after=" + std::to_string(before), [&](const char* data, size_t length) {
      events.append(data, length);
      return events.find("new volume FRESH") == std::string::npos;
    });
    EXPECT_NE(events.find("OSFILE save :0.$.NOTES"), std::string::npos) << events;
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, ABigFileIsViewedAPageAtATime) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    std::string text;
    // Stops at the first line that reaches 200000 bytes. That is a little over three pages of
    // 65536 (196608), so four are needed and the last one is short.
    for (int line = 0; text.size() < 200000; ++line) text += "line " + std::to_string(line) + "\r";
    ASSERT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.BIG") + "&load=1900", text)), 201);
    std::string whole;
    nlohmann::json page;
    uint64_t offset = 0;
    // Five turns are one more than the text needs, and keep a "next" that never becomes null from
    // looping for ever. The check after the loop tells the two endings apart.
    for (int pages = 0; pages < 5; ++pages) {
      httplib::Result got =
          web.get("/api/view?" + at("OxBoot", 0, "$.BIG") + "&offset=" + std::to_string(offset));
      ASSERT_EQ(statusOf(got), 200) << bodyOf(got);
      // A page is 65536 bytes of the file, and each line end takes two characters in JSON. The
      // first page has about 6700 lines, so it comes to some 72000 bytes, well below the limit.
      EXPECT_LT(got->body.size(), 80000u);
      page = jsonOf(got);
      EXPECT_EQ(page["view"], "text");
      EXPECT_EQ(page["offset"], offset);
      EXPECT_EQ(page["length"], text.size());
      whole += page["text"].get<std::string>();
      if (page["next"].is_null()) break;
      offset = page["next"].get<uint64_t>();
      // Pages start at whole multiples of 65536, so joining them neither repeats nor drops a byte.
      EXPECT_EQ(offset % 65536, 0u);
    }
    EXPECT_TRUE(page["next"].is_null());
    std::string expected = text;
    std::replace(expected.begin(), expected.end(), '\r', '\n');
    EXPECT_EQ(whole, expected);
    // A dump's page starts at its address; a BASIC listing is for a program a BBC could hold.
    nlohmann::json dump =
        jsonOf(web.get("/api/view?" + at("OxBoot", 0, "$.BIG") + "&as=dump&offset=65536"));
    // The load address plus the offset: &1900 + &10000 = &11900, written with six digits as it no
    // longer fits in four.
    EXPECT_TRUE(dump["text"].get<std::string>().starts_with("011900 ")) << dump["text"];
    EXPECT_EQ(dump["next"], 131072);
    EXPECT_EQ(statusOf(web.get("/api/view?" + at("OxBoot", 0, "$.BIG") + "&as=basic")), 422);
    // The file's own length is the smallest offset past its last byte, so it is refused like the
    // ones that are no numbers.
    for (const std::string& bad :
         {std::string("x"), std::string("-1"), std::to_string(text.size())})
      EXPECT_EQ(statusOf(web.get("/api/view?" + at("OxBoot", 0, "$.BIG") + "&offset=" + bad)), 400)
          << bad;
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

// Sets the modification time of path to seconds ago.
void age(const std::string& path, int seconds) {
  // last_write_time takes a time of the file clock, so "now" has to come from that clock and not
  // from the system one.
  const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
  std::filesystem::last_write_time(path, then);
}

TEST(WebVolumes, ACatalogueShowsWhatAnotherProgramChangedInTheDrive) {
  ProgramDir dir(kConsole);
  const std::string drive = dir.path() + "/volumes/OxBoot/0";
  writeFile(drive + "/_doOLD", std::string("old"));
  writeFile(drive + "/_doOTHER", std::string("other"));
  // The empty name is the drive's directory itself. It is aged after the files are written, as
  // creating them sets its time anew. From then on a write or a removal gives a time that clearly
  // differs, however coarse the host's clock is.
  for (const char* file : {"/_doOLD", "/_doOTHER", ""}) age(drive + file, 3600);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // The catalogue as one line of "name=length" in the order the server lists them, each followed
    // by a space, so that a change in either shows in a single comparison.
    auto lengths = [&] {
      std::string shown;
      const nlohmann::json catalogue = jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=0"));
      for (const auto& file : catalogue["files"])
        shown +=
            file["name"].get<std::string>() + "=" + std::to_string(file["length"].get<int>()) + " ";
      return shown;
    };
    EXPECT_EQ(lengths(), "$.OLD=3 $.OTHER=5 ");
    // Asked again with nothing changed, the answer must stay the same.
    EXPECT_EQ(lengths(), "$.OLD=3 $.OTHER=5 ");
    // Written in place, the directory as it was: the file's own stamp tells.
    writeFile(drive + "/_doOLD", std::string("longer"));
    age(drive + "/_doOLD", 1800);
    age(drive, 3600);
    EXPECT_EQ(lengths(), "$.OLD=6 $.OTHER=5 ");
    // A file removed behind the server's back.
    std::filesystem::remove(drive + "/_doOTHER");
    // Removing a file changes the directory and leaves $.OLD untouched, so here the files that
    // remain have nothing to tell.
    EXPECT_EQ(lengths(), "$.OLD=6 ");
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The stamps of the "drive" events of a drive's live page, in order; after the nth, act(n) runs
// (and returns whether to read on). The stream is left after ten seconds whatever act says.
std::vector<std::string> driveStamps(const Served& served, const std::string& query,
                                     const std::function<bool(size_t)>& act) {
  httplib::Client http("127.0.0.1", served.webPort);
  http.set_read_timeout(10);
  std::vector<std::string> stamps;
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Chunks of the stream need not match its events: one may bring half an event or several. The
  // text is gathered, cut at each blank line, and what follows the last one waits for the next
  // chunk.
  http.Get("/api/events?" + query, [&](const char* data, size_t length) {
    got.append(data, length);
    bool more = true;
    for (size_t at = got.find("\n\n"); at != std::string::npos; at = got.find("\n\n")) {
      const std::string event = got.substr(0, at);
      got.erase(0, at + 2);
      const std::string head = "event: drive\ndata: ";
      // The stream carries other events too; they are passed over without being counted, so act's
      // number is that of the drive events alone.
      if (!event.starts_with(head)) continue;
      const nlohmann::json told = nlohmann::json::parse(event.substr(head.size()));
      // A refusal takes a stamp's place in the list, marked "error ", so callers compare stamps
      // and refusals in the same way.
      stamps.push_back(told.contains("stamp") ? told["stamp"].get<std::string>()
                                              : "error " + told["error"].get<std::string>());
      more = act(stamps.size());
    }
    // The deadline is looked at when data arrives. A stream that falls silent is ended by the read
    // timeout set above.
    return more && std::chrono::steady_clock::now() < end;
  });
  return stamps;
}

// Each event triggers the next change, so the stream itself sets the pace: told 1 is the opening
// state, told 2 to 5 answer the four changes, and the fifth ends the reading. If one change goes
// unreported the chain stops, and the count below comes out short.
TEST(WebVolumes, ADrivesLivePageIsToldOfEveryChangeWhoeverMadeIt) {
  ProgramDir dir(kConsole);
  const std::string drive = dir.path() + "/volumes/OxBoot/0";
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    Bbc bbc(served);
    ASSERT_EQ(bbc.ask({{255, 240}}), "byte 92");
    auto shownStamp = [&] {
      return jsonOf(web.get("/api/catalogue?volume=OxBoot&drive=0"))["stamp"].get<std::string>();
    };
    std::vector<std::string> shown;
    // The stamp when the page opens; then after a BBC's save, a lock from the console, a file
    // another program wrote into the drive's directory, and its removal.
    const std::vector<std::string> stamps =
        driveStamps(served, "volume=OxBoot&drive=0", [&](size_t told) {
          // Taken before the next change is made, or it would be the stamp of a state the stream
          // has not told of yet.
          shown.push_back(shownStamp());
          if (told == 1) {
            // The reply begins with the load address, low byte first: &1900 is 00 19 00 00.
            EXPECT_TRUE(bbc.ask(req::osfileSave(":0.$.NEW", 0x1900, 0x8023, bytesOf("new")))
                            .starts_with("data 00 19 00 00"));
          } else if (told == 2) {
            EXPECT_EQ(statusOf(web.post("/api/access?" + at("OxBoot", 0, "$.NEW") + "&locked=1")),
                      200);
          } else if (told == 3) {
            writeFile(drive + "/_doOTHER", std::string("other"));
          } else if (told == 4) {
            std::filesystem::remove(drive + "/_doOTHER");
          }
          return told < 5;
        });
    ASSERT_EQ(stamps.size(), 5u);
    // Each is what the catalogue says at the time, and each change gives a new one; the drive
    // as it was is the stamp it had.
    EXPECT_EQ(stamps, shown);
    // The opening, the save, the lock and the foreign file must all differ. The fifth stamp is
    // left out, as it repeats an earlier one.
    EXPECT_EQ(std::set<std::string>(stamps.begin(), stamps.begin() + 4).size(), 4u);
    // stamps[2] is the drive after the lock and stamps[4] the same drive once the foreign file has
    // come and gone. The stamp therefore follows what the drive holds; a counter, or the
    // directory's own time, would have moved on.
    EXPECT_EQ(stamps[4], stamps[2]);
    // A drive that is no more is told once, as the refusal of its catalogue.
    const std::vector<std::string> none =
        driveStamps(served, "volume=NOSUCH&drive=0", [](size_t) { return false; });
    // A well-formed name of a volume that is not there gets a stream with the refusal in it, while
    // the malformed queries below are answered with 400 and no stream.
    EXPECT_EQ(none, std::vector<std::string>{"error no volume 'NOSUCH'"});
    for (const char* bad : {"volume=OxBoot&drive=8", "volume=OxBoot", "volume=..%2Fx&drive=0"})
      EXPECT_EQ(statusOf(web.get(std::string("/api/events?") + bad)), 400) << bad;
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, EachDriveSaysItsFreeSpaceAndTheQuickyVolumeIsNamedSo) {
  ProgramDir dir(kConsole);
  ASSERT_TRUE(dfsFolderPresent());
  writeFile(dir.path() + "/volumes/DEMO.ssd", readFile(kDfsDir + "/demo.ssd"));
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    auto freeOf = [&](const std::string& volume) {
      return jsonOf(web.get("/api/catalogue?volume=" + volume + "&drive=0"))["free"]
          .get<uint64_t>();
    };
    std::map<std::string, nlohmann::json> volumes;
    for (const nlohmann::json& volume : jsonOf(web.get("/api/volumes")))
      volumes[volume["name"].get<std::string>()] = volume;
    // OxBoot, the image written above and the quicky volume "_".
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes["_"]["quicky"], true);
    EXPECT_EQ(volumes["OxBoot"]["quicky"], false);
    EXPECT_EQ(volumes["DEMO"]["quicky"], false);
    // An image's room is its free sectors: a file of 1000 bytes takes four of them.
    const uint64_t before = freeOf("DEMO");
    // Both endpoints must give the same figure, the list of volumes and the catalogue of the
    // drive.
    EXPECT_EQ(volumes["DEMO"]["drives"][0]["free"], before);
    EXPECT_EQ(before % 256, 0u);
    EXPECT_GT(before, 0u);
    ASSERT_EQ(statusOf(web.put("/api/file?" + at("DEMO", 0, "$.FOUR"), std::string(1000, 'x'))),
              201);
    // Files take whole sectors: three hold 768 bytes, too few for 1000, so a fourth is used and
    // 1024 bytes are gone.
    EXPECT_EQ(freeOf("DEMO"), before - 4 * 256);
    // A directory's is the host's.
    EXPECT_GT(freeOf("OxBoot"), 0u);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, AScreenIsShownInTheModeFromTheByteAndInThePaletteAsked) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // A MODE 1 screen (20 KB at &3000) after a header of 12 bytes that holds a palette.
    std::string screen = std::string("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    screen += std::string(20480, '\xFF');
    // Loaded 12 bytes below &3000, at &2FF4, so that the header lies under the screen and the
    // picture starts exactly at &3000.
    ASSERT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.SCREEN") + "&load=2FF4", screen)),
              201);
    const std::string file = "/api/view?" + at("OxBoot", 0, "$.SCREEN");
    const nlohmann::json chosen = jsonOf(web.get(file + "&as=screen"));
    // &3000 - &2FF4 = 12: the server leaves out the header by the load address alone. It takes
    // MODE 0, one of the modes that use 20 KB at &3000, so the cases below have to ask for MODE 1.
    EXPECT_EQ(chosen["start"], 12);
    EXPECT_EQ(chosen["mode"], 0);
    struct Case {
      const char* ask;
      int status;
    };
    // The file is 12 + 20480 = 20492 bytes, so offset 20492 is the first one past its end. Four
    // colours of three bytes make 12, so a palette at 20480 would just fit and one at 20481 runs a
    // byte over. "%26FFFFF" has six characters, but "&" is no hexadecimal digit.
    for (const Case& c : std::initializer_list<Case>{
             {"&mode=1&offset=12", 200},
             {"&mode=1&offset=12&palette=@0", 200},
             {"&mode=1&palette=000000,FF0000,FFFF00,FFFFFF", 200},
             {"&mode=1&palette=000000,FF0000", 422},  // fewer colours than the mode's
             {"&mode=1&palette=@20481", 400},         // past the end of the file
             {"&mode=1&palette=000000;FF0000", 400},
             {"&mode=1&palette=00000G", 400},
             {"&mode=1&palette=%26FFFFF,000000,000000,000000", 400},
             {"&mode=8", 400},
             {"&offset=20492", 400}}) {
      httplib::Result got = web.get(file + "&as=screen&png=1" + c.ask);
      EXPECT_EQ(statusOf(got), c.status) << c.ask << ": " << bodyOf(got);
      // A refusal carries an error and no picture, so its type is not looked at.
      if (c.status == 200) {
        EXPECT_EQ(got->get_header_value("Content-Type"), "image/png") << c.ask;
      }
    }
    // The palette from the file is the one drawn: its colour 3 is blue, the screen all colour 3.
    const std::string blue = bodyOf(web.get(file + "&as=screen&png=1&mode=1&offset=12&palette=@0"));
    const std::string white = bodyOf(web.get(file + "&as=screen&png=1&mode=1&offset=12"));
    // Compared inside EXPECT_TRUE, which keeps the bytes of the pictures out of a failure message.
    EXPECT_TRUE(blue != white);
    EXPECT_TRUE(blue == bodyOf(web.get(file + "&as=screen&png=1&mode=1&offset=12&palette=000000,"
                                              "FF0000,00FF00,0000FF")));
    // MODE 7 asked of a screen is its teletext, from the byte asked.
    const nlohmann::json teletext = jsonOf(web.get(file + "&as=screen&mode=7&offset=12"));
    EXPECT_EQ(teletext["view"], "mode7");
    EXPECT_EQ(teletext["start"], 12);
    EXPECT_TRUE(teletext.contains("html"));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(WebVolumes, SeveralFilesComeAsOneImageOrZipOrNotAtAll) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    // 32 files is one more than a DFS catalogue's 31, which lets the same set be refused as an
    // image and accepted as a zip.
    for (int i = 0; i < 32; ++i)
      ASSERT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.F" + std::to_string(i)),
                                 std::string(300, static_cast<char>('A' + i % 26)))),
                201);
    std::string all;
    for (int i = 0; i < 32; ++i) all += "&name=%24.F" + std::to_string(i);
    const std::string drive = "/api/selection?volume=OxBoot&drive=0";
    struct Case {
      std::string ask;
      int status;
      std::string error;  // the start of the refusal's text
    };
    // Where one name is at fault the refusal names it, and the good $.F0 beside $.GONE is not sent
    // alone: the selection is answered whole or refused.
    for (const Case& c : std::vector<Case>{
             {"&kind=tar&name=%24.F0", 400, "kind is ssd or zip"},
             {"&kind=zip", 400, "name one to 256 files"},
             {"&kind=zip&name=%24.F0&name=%24.GONE", 404, "$.GONE: Not found"},
             {"&kind=zip&name=%24.*", 400, "$.*: Bad filename"},
             {"&kind=ssd" + all, 422, ""},  // 32 files: more than a DFS catalogue holds
         }) {
      httplib::Result got = web.get(drive + c.ask);
      EXPECT_EQ(statusOf(got), c.status) << c.ask << ": " << bodyOf(got);
      // The expected text is a prefix; an empty one just requires that the body is an error.
      EXPECT_TRUE(bodyOf(got).starts_with("{\"error\":\"" + c.error))
          << c.ask << ": " << bodyOf(got);
    }
    // A zip of all of them holds every file with its .inf; an image the first 31.
    httplib::Result zip = web.get(drive + "&kind=zip" + all);
    ASSERT_EQ(statusOf(zip), 200);
    EXPECT_EQ(zip->get_header_value("Content-Disposition"),
              "attachment; filename=\"OxBoot-0.zip\"");
    // In a zip an entry's name is followed directly by its data when there is no extra field, and
    // the data can be read here because it is stored uncompressed. No addresses were given at the
    // upload, so they are 0; the length of 300 is 12C.
    EXPECT_NE(zip->body.find("$.F31.inf$.F31 00000000 00000000 0000012C\n"), std::string::npos);
    // Cuts the list at its last name, leaving $.F0 to $.F30, which are 31 files.
    const std::string some = all.substr(0, all.find("&name=%24.F31"));
    httplib::Result image = web.get(drive + "&kind=ssd" + some);
    ASSERT_EQ(statusOf(image), 200) << bodyOf(image);
    EXPECT_EQ(image->body.size(), 204800u);
    // Byte 5 of the second catalogue sector holds the number of files times 8: 31 * 8 = 248. The
    // cast matches the body's char, which may be signed.
    EXPECT_EQ(image->body[0x105], static_cast<char>(31 * 8));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

// Sends a request head claiming length bytes, and none of them; the answer.
std::string claimLength(int port, const std::string& head, uint64_t length) {
  // A plain socket, because an HTTP client would send a body to match its length, and the point
  // here is a head with nothing after it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  // The head handed in must end with a line end, since this adds one more field and then the blank
  // line that closes the head.
  const std::string request = head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  // Without MSG_NOSIGNAL, a server that had already closed the connection would end the whole test
  // program with SIGPIPE.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // A server that waits for the body sends nothing. After five seconds recv gives up, the answer
  // is empty, and the caller's check for 413 fails.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[1024];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

TEST(WebVolumes, AnUploadLargerThanTheLinkCarriesIsRefusedBeforeItIsStored) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    std::string head;
    // The raw request gets the same headers as the Browser's own, and a Host, so that the size is
    // what it is refused for.
    for (const auto& [name, value] : web.pageHeaders()) head += name + ": " + value + "\r\n";
    head += "Host: 127.0.0.1:" + std::to_string(served.webPort) + "\r\n";
    // Refused at once on its head alone: nothing of the body is waited for.
    EXPECT_TRUE(claimLength(served.webPort,
                            "PUT /api/file?" + at("OxBoot", 0, "$.BIG") + " HTTP/1.1\r\n" + head,
                            16777216)
                    .starts_with("HTTP/1.1 413"));
    // Two sides of 204800 bytes are 409600, and this claims one byte more.
    EXPECT_TRUE(
        claimLength(served.webPort, "PUT /api/images?name=BIG&kind=ssd HTTP/1.1\r\n" + head, 409601)
            .starts_with("HTTP/1.1 413"));
    // The largest file the link carries is taken.
    const std::string largest(16777215, 'x');
    EXPECT_EQ(statusOf(web.put("/api/file?" + at("OxBoot", 0, "$.LARGEST"), largest)), 201);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/volumes/OxBoot/0/_doBIG"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/volumes/BIG.ssd"));
  // The accepted file is on the disk at its full length, so it was not cut short at the limit.
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/volumes/OxBoot/0/_doLARGEST"), 16777215u);
}

TEST(WebVolumes, TheConsoleAndABbcNeverMixOneFile) {
  ProgramDir dir(kConsole);
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    Bbc bbc(served);
    ASSERT_EQ(bbc.ask({{255, 240}}), "byte 92");
    const std::string file = "/api/file?" + at("OxBoot", 0, "$.DATA");

    // Open for output on the BBC: "Open" to the console's changes, as to another BBC's.
    ASSERT_EQ(bbc.ask(req::osfindOpen(0x80, ":0.$.DATA")), "byte 160");
    httplib::Result refused = web.put(file + "&load=1111", "web");
    EXPECT_EQ(statusOf(refused), 409);
    EXPECT_EQ(jsonOf(refused)["error"], "Open");
    EXPECT_EQ(jsonOf(web.del(file))["error"], "Open");
    EXPECT_EQ(bbc.ask(req::osfindClose(160)), "empty");

    // The console saving over and over while the BBC loads: every load is one save whole, its
    // data with its own load address, never one save's data with another's address.
    const std::string a(3000, 'A'), b(5000, 'B');
    // The loads compare with one save or the other, so one has to be complete before the first
    // load; the file left by the open above is empty.
    ASSERT_EQ(statusOf(web.put(file + "&load=AAAA", a)), 201);
    std::atomic<bool> done{false};
    std::thread saver([&] {
      // The thread has a Browser of its own, so the two threads share no client.
      Browser writer(served);
      writer.begin();
      // Even turns save b and odd ones a. The first turn therefore already changes the file, which
      // holds a at the start.
      for (int i = 0; i < 60; ++i)
        EXPECT_EQ(statusOf(writer.put(file + (i % 2 ? "&load=AAAA" : "&load=BBBB"), i % 2 ? a : b)),
                  201);
      done = true;
    });
    // The second word, the execution address, is 0 because the uploads give none.
    const std::string wholeA = wordData({0xAAAA, 0, 3000, 0}) + " | byte 1 | " +
                               describe(Reply{kReplyLongData, bytesOf(a)});
    const std::string wholeB = wordData({0xBBBB, 0, 5000, 0}) + " | byte 1 | " +
                               describe(Reply{kReplyLongData, bytesOf(b)});
    int loads = 0;
    // Goes on for as long as the saver runs, and for at least 20 loads, so a saver that finishes
    // quickly does not leave the check empty.
    while (!done || loads < 20) {
      const std::string got = bbcLoad(bbc, ":0.$.DATA");
      ASSERT_TRUE(got == wholeA || got == wholeB) << got.substr(0, 200);
      ++loads;
    }
    // After this no save can run, so the statuses below come from the BBC's channel alone.
    saver.join();
    // A BBC writing the file: while its channel is open for update, the console is refused.
    ASSERT_EQ(bbc.ask(req::osfindOpen(0xC0, ":0.$.DATA")), "byte 160");
    EXPECT_EQ(statusOf(web.del(file)), 409);
    EXPECT_EQ(bbc.ask(req::osfindClose(160)), "empty");
    // The same delete that was refused a moment ago succeeds once the channel is closed, so the
    // open file was the one reason for the 409.
    EXPECT_EQ(statusOf(web.del(file)), 204);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace oxbel::test
