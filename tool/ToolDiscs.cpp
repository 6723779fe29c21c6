/*
 * Runs the commands that take whole disc image files. runDiscCommand checks the arguments and
 * passes control to one function per command; the converting ones read their inputs whole into
 * memory, let a dfs function build the result there, and hand it to writeOutput last. Wrong names
 * and outputs that already exist are refused before an input is read, so a refusal leaves nothing
 * behind. The dfs conversions report trouble as a text, empty on success, which fail turns into
 * the Stop that ends the command.
 */
#include "tool/ToolDiscs.h"

#include <unistd.h>

#include "dfs/Disc.h"
#include "dfs/DiscConvert.h"

namespace oxbel::volume {

namespace {

// The sides of the image named path as its extension gives them.
bool sidesOf(const std::string& path) {
  // Set by namesAnImage through its reference: "game.dsd" gives true and "game.ssd" false. With
  // another extension usage ends the command, so the return below is reached only with a real
  // answer.
  bool doubleSided = false;
  if (!namesAnImage(path, doubleSided)) usage("the image '" + path + "' must end in .ssd or .dsd");
  return doubleSided;
}

void refuseExisting(const Arguments& args, const std::string& path) {
  if (!args.has("--force") && somethingAt(path))
    fail("the image '" + path + "' exists; give --force to replace it");
}

// Status 1 means that the image was read and has problems. An image that cannot be read ends in a
// Stop from readWhole instead.
int check(const std::string& path) {
  const bool doubleSided = sidesOf(path);
  const dfs::Disc disc(readWhole(path, "cannot read"), doubleSided);
  const std::vector<std::string> problems = disc.problems();
  for (const std::string& problem : problems) printLine(stdout, path + ": " + problem);
  if (problems.empty()) printLine(stdout, path + ": no problems found");
  return problems.empty() ? 0 : 1;
}

// Both sides written, or neither: the second failing, the first goes again.
void split(const std::string& from, const std::string& to0, const std::string& to1,
           SystemCalls& calls) {
  if (!sidesOf(from)) usage("split takes a double-sided image, .dsd, not '" + from + "'");
  if (sidesOf(to0) || sidesOf(to1)) usage("split writes two images of one side, .ssd");
  // Both names are tested before the first write, and --force is not offered. Without this the
  // unlink below could remove an image that stood there before the command.
  for (const std::string& to : {to0, to1})
    if (somethingAt(to)) fail("the image '" + to + "' exists; split writes only new images");
  std::vector<uint8_t> side0;
  std::vector<uint8_t> side1;
  if (std::string problem = dfs::splitSides(readWhole(from, "cannot read"), side0, side1);
      !problem.empty())
    fail("cannot split '" + from + "': " + problem);
  writeOutput(to0, side0, calls);
  try {
    writeOutput(to1, side1, calls);
  } catch (const Stop&) {
    // The Stop is thrown on unchanged, so the user still reads why the second image could not be
    // written.
    unlink(to0.c_str());
    throw;
  }
}

void join(const Arguments& args, SystemCalls& calls) {
  // words[0] is the command itself, so the two inputs are words 1 and 2 and the output is word 3.
  const std::string& to = args.words[3];
  if (sidesOf(args.words[1]) || sidesOf(args.words[2]))
    usage("join takes two images of one side, .ssd");
  if (!sidesOf(to)) usage("join writes a double-sided image, .dsd, not '" + to + "'");
  refuseExisting(args, to);
  std::vector<uint8_t> dsd;
  if (std::string problem = dfs::joinSides(readWhole(args.words[1], "cannot read"),
                                           readWhole(args.words[2], "cannot read"), dsd);
      !problem.empty())
    fail("cannot join '" + args.words[1] + "' and '" + args.words[2] + "': " + problem);
  writeOutput(to, dsd, calls);
}

// A sequential image has no extension of its own: its name is taken as it is.
void relayOut(const Arguments& args, bool toSequential, SystemCalls& calls) {
  const std::string& from = args.words[1];
  const std::string& to = args.words[2];
  // Only the interleaved image has its extension tested: the output for interleave, the input for
  // sequential.
  if (!toSequential && !sidesOf(to))
    usage("interleave writes a double-sided image, .dsd, not '" + to + "'");
  if (toSequential && !sidesOf(from))
    usage("sequential takes a double-sided image, .dsd, not '" + from + "'");
  refuseExisting(args, to);
  std::vector<uint8_t> out;
  const std::vector<uint8_t> in = readWhole(from, "cannot read");
  if (std::string problem = toSequential ? dfs::toSequential(in, out) : dfs::toInterleaved(in, out);
      !problem.empty())
    fail("cannot convert '" + from + "': " + problem);
  writeOutput(to, out, calls);
}

void retrack(const Arguments& args, SystemCalls& calls) {
  const std::string& tracksGiven = args.words[1];
  if (tracksGiven != "40" && tracksGiven != "80")
    usage("tracks is 40 or 80, not '" + tracksGiven + "'");
  const std::string& from = args.words[2];
  const std::string& to = args.words[3];
  const bool doubleSided = sidesOf(from);
  // changeTracks is told the number of sides once, for input and output alike, so both extensions
  // must agree on it.
  if (sidesOf(to) != doubleSided) usage("tracks writes an image of as many sides as it reads");
  refuseExisting(args, to);
  std::vector<uint8_t> out;
  std::vector<std::string> notes;
  if (std::string problem = dfs::changeTracks(readWhole(from, "cannot read"), doubleSided,
                                              tracksGiven == "40" ? 40 : 80, out, notes);
      !problem.empty())
    fail("cannot make '" + from + "' " + tracksGiven + " tracks: " + problem);
  // The notes are printed only after the conversion succeeded; a refusal gives its own reason
  // alone.
  for (const std::string& text : notes) note(text);
  writeOutput(to, out, calls);
}

}  // namespace

// These names must match the branches of runDiscCommand, whose last else takes whatever is left to
// be "tracks".
bool isDiscCommand(const std::string& command) {
  return command == "check" || command == "split" || command == "join" || command == "sequential" ||
         command == "interleave" || command == "tracks";
}

int runDiscCommand(const Arguments& args, SystemCalls& calls) {
  const std::string& command = args.words[0];
  if (command == "check") {
    // The two numbers are the fewest and the most words after the command, and the list holds the
    // options it accepts.
    expectArguments(args, 1, 1, {});
    return check(args.words[1]);
  }
  if (command == "split") {
    expectArguments(args, 3, 3, {});
    split(args.words[1], args.words[2], args.words[3], calls);
  } else if (command == "join") {
    expectArguments(args, 3, 3, {"--force"});
    join(args, calls);
  } else if (command == "sequential" || command == "interleave") {
    expectArguments(args, 2, 2, {"--force"});
    relayOut(args, command == "sequential", calls);
  } else {
    expectArguments(args, 3, 3, {"--force"});
    retrack(args, calls);
  }
  return 0;
}

}  // namespace oxbel::volume
