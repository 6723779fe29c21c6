// Requests as the client frames them: one builder for each request code and, for the MOS file
// requests, each function code. Each returns the request's frames in the order the client
// sends them; Rig::exchange sends them and serves the request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/Client.h"
#include "common/Protocol.h"

namespace oxbel::test {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// Sends a request's frames through a client of one's own (a rig sends them itself).
void sendRequest(Client& client, const Frames& frames);

namespace req {

// OSFILE with any function code: the request, the file name and, when words is not empty,
// the control block of four words (load, exec, start or attributes, end).
Frames osfile(uint8_t function, const std::string& spec, const std::vector<uint32_t>& words = {});
// A save of data under spec: the control block's start and end give its length.
Frames osfileSave(const std::string& spec, uint32_t load, uint32_t exec, const Bytes& data);
Frames osfileWriteInfo(const std::string& spec, uint32_t load, uint32_t exec, uint32_t attributes);
Frames osfileWriteLoad(const std::string& spec, uint32_t load);
Frames osfileWriteExec(const std::string& spec, uint32_t exec);
Frames osfileWriteAttributes(const std::string& spec, uint32_t attributes);
Frames osfileReadInfo(const std::string& spec);
Frames osfileDelete(const std::string& spec);
Frames osfileCreate(const std::string& spec, uint32_t load, uint32_t exec, uint32_t length);
Frames osfileLoad(const std::string& spec);

// OSARGS on a channel; the write functions carry the value as a frame of one word.
Frames osargs(uint8_t function, uint8_t channel);
Frames osargs(uint8_t function, uint8_t channel, uint32_t value);
Frames osargsReadPointer(uint8_t channel);
Frames osargsWritePointer(uint8_t channel, uint32_t pointer);
Frames osargsReadExtent(uint8_t channel);
Frames osargsWriteExtent(uint8_t channel, uint32_t extent);
Frames osargsFlush(uint8_t channel);  // 0: every channel

Frames osbget(uint8_t channel);
Frames osbput(uint8_t channel, uint8_t value);

// OSGBPB with any function code: the request and the control block of the handle and three
// words (address, count, pointer or name index); the writes add their data frame.
Frames osgbpb(uint8_t function, uint8_t handle, uint32_t address, uint32_t count, uint32_t pointer);
// The request frame alone: the functions that read no control block (title, directory,
// library), and codes without a meaning.
Frames osgbpb(uint8_t function);
Frames osgbpbWriteAt(uint8_t channel, const Bytes& data, uint32_t pointer, uint32_t address = 0);
Frames osgbpbWrite(uint8_t channel, const Bytes& data, uint32_t address = 0);
Frames osgbpbReadAt(uint8_t channel, uint32_t count, uint32_t pointer, uint32_t address = 0);
Frames osgbpbRead(uint8_t channel, uint32_t count, uint32_t address = 0);
Frames osgbpbReadTitle();
Frames osgbpbReadDirectory();
Frames osgbpbReadLibrary();
Frames osgbpbReadNames(uint32_t count, uint32_t index, uint32_t address = 0);

// OSFIND with the raw A register (0x40, 0x80, 0xC0 open; 0 closes).
Frames osfind(uint8_t a, uint8_t channel = 0);
Frames osfindOpen(uint8_t a, const std::string& spec);
Frames osfindOpenInput(const std::string& spec);
Frames osfindOpenOutput(const std::string& spec);
Frames osfindOpenUpdate(const std::string& spec);
Frames osfindClose(uint8_t channel);  // 0: every channel

Frames osfsc(uint8_t function, uint8_t x = 0, uint8_t y = 0);
Frames osfscOption(uint8_t x, uint8_t y);
Frames osfscEndOfFile(uint8_t channel);
Frames osfscCatalogue(uint8_t drive);

// The star commands the server carries out, with their argument frames.
Frames access(const std::string& spec, const std::string& attributes);
Frames copy(const std::string& from, const std::string& to);
Frames count(const std::string& spec);
Frames ex(uint8_t drive, char dir);
Frames info(const std::string& spec);
Frames open();
Frames rename(const std::string& from, const std::string& to);
Frames vol(const std::string& argument);
Frames vols(const std::string& argument);

// The client's text and session requests.
Frames commandList(uint8_t selector);
Frames errorText(uint8_t number, uint8_t command = 0);
Frames readSession();
Frames restoreSession(uint8_t drive, char dir, uint8_t libraryDrive, char libraryDir);
Frames openSession(uint8_t version = 240);

}  // namespace req
}  // namespace oxbel::test
