// Small helpers shared by the file request handlers.
#pragma once

#include <cstdint>
#include <string>

#include "common/ByteOrder.h"
#include "common/HostTypes.h"

namespace oxbel {
class Server;
}

namespace oxbel::files {

// Answers a failed write of the metadata of the file that console lines name as path (written,
// from Volume::setAttributes): the operator is told the file, and the client gets the reply of
// failHost for a write: 204 "Bad filename" when the host cannot hold the sidecar's name, 199 "Disc
// error" otherwise. The result is then true; false, and nothing sent, when the write succeeded.
bool failIfMetadataUnwritten(Server& server, const std::string& path, HostResult written);

// Sends the reply of failHost (199 "Disc error") after telling the operator what ("read" or
// "delete") could not be done with the file console lines name as path, and why.
bool failHostOperation(Server& server, const std::string& what, const std::string& path,
                       HostResult result);

}  // namespace oxbel::files
