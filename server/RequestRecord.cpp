/*
 * Packs the details of a request into a string of tagged bytes and later turns them into one line
 * of text. While a request is served, addText appends its texts to the items; format then walks
 * the same bytes with nextItem, first for what the request names, then to find where the outcome
 * begins, then to write the outcome. The items have no separators, so writer and reader must agree
 * on the size of each kind. format keeps the last date and name in the log's members, so two
 * threads must not run it on one log at once.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/Diagnostics.h"
#include "server/RequestLog.h"
#include "server/RequestNames.h"

namespace oxbel {

namespace {

bool isPrintable(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126) return false;
  return true;
}

// Indexed by ReplyKind, so the order must stay that of the enum.
const char* const kReplyNames[] = {"empty", "byte", "data", "error", "text"};

}  // namespace

void RequestRecord::addText(Item item, std::string_view text) {
  // The tag and the length take three bytes. With 16374 bytes held, 7 are left for the text: one
  // of 20 bytes keeps its first 4 and ends in "...". With no room left the item is still added,
  // with length 0, so that the items can still be walked.
  const size_t room = kMaxItems > items.size() + 3 ? kMaxItems - items.size() - 3 : 0;
  const bool cut = text.size() > room;
  const auto length = static_cast<uint16_t>(cut ? room : text.size());
  items += static_cast<char>(item);
  items.append(reinterpret_cast<const char*>(&length), sizeof length);
  items.append(text.data(), length);
  if (cut && length >= 3) items.replace(items.size() - 3, 3, "...");
}

namespace {

// Reads the 16-bit length of a text item at item and steps past it.
uint16_t textLength(const char*& item) {
  uint16_t length;
  // Copied rather than read through a cast pointer, as the length may lie at an odd address.
  std::memcpy(&length, item, sizeof length);
  item += sizeof length;
  return length;
}

// The item after item.
const char* nextItem(const char* item) {
  switch (static_cast<uint8_t>(*item++)) {
    case RequestRecord::kChannelItem:
      return item + 1;
    case RequestRecord::kReplyItem:
      return item + 2;
    case RequestRecord::kStoppedItem:
      return item;
    default: {
      const uint16_t length = textLength(item);
      return item + length;
    }
  }
}

// Writes text at to, which has room, and returns the end.
char* put(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

char* putNumber(char* to, uint32_t value) {
  char digits[10];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return put(to, std::string_view(first, static_cast<size_t>(digits + sizeof digits - first)));
}

}  // namespace

void RequestLog::format(const RequestRecord::Header& header, const char* items,
                        const std::string& link, std::string& line) {
  using namespace std::string_view_literals;
  const int64_t started = header.started;
  const std::time_t seconds = static_cast<std::time_t>(started / 1000000000);
  const auto millis = started / 1000000 % 1000;
  // The conversion to local time runs only when the second differs from that of the last line. The
  // text ends in the point that the milliseconds follow.
  if (seconds != second_) {
    std::tm local{};
    localtime_r(&seconds, &local);
    secondLength_ = std::strftime(secondText_, sizeof secondText_, "%Y-%m-%d %H:%M:%S.", &local);
    second_ = seconds;
  }
  const char* named = items;
  if (header.named == RequestRecord::kByText && header.items > 0 &&
      *items == RequestRecord::kObjectItem) {
    const char* bytes = items + 1;
    const uint16_t length = textLength(bytes);
    name_.assign(bytes, length);
    // name_ now belongs to no code, so the next request named by its frame must build its name
    // again. No code equals -1, as they run from 0 to 65535.
    nameCode_ = -1;
    // The first text has become the name, so the list of what the request names starts after it.
    named = nextItem(items);
  } else if (header.named != RequestRecord::kByFrame) {
    name_ = "request";
    nameCode_ = -1;
  } else if (const int code = header.code << 8 | header.function; code != nameCode_) {
    const uint8_t frame[2] = {header.code, header.function};
    name_.clear();
    appendRequestName(name_, frame, 2);
    nameCode_ = code;
  }
  const char* const end = items + header.items;
  // No item grows by more than seven times its size ("stopped" from its one byte).
  const size_t start = line.size();
  // put checks no bounds, so this room must cover the longest line. The time takes 24 of the 32
  // bytes of secondText_, and the fixed words with three numbers of up to 10 digits take at most
  // 64 of the 80. An error reply grows from 3 bytes to at most 11, as in ", error 255".
  line.resize(start + sizeof secondText_ + link.size() + name_.size() + 7 * header.items + 80);
  char* to = line.data() + start;
  to = put(to, std::string_view(secondText_, secondLength_));
  *to++ = static_cast<char>('0' + millis / 100);
  *to++ = static_cast<char>('0' + millis / 10 % 10);
  *to++ = static_cast<char>('0' + millis % 10);
  *to++ = ' ';
  const size_t text = static_cast<size_t>(to - line.data());
  to = put(to, link);
  *to++ = ' ';
  to = put(to, name_);
  // What the request names, in the order it named them.
  for (const char* item = named; item < end; item = nextItem(item)) {
    if (*item == RequestRecord::kChannelItem) {
      to = putNumber(put(to, " channel "sv), static_cast<uint8_t>(item[1]));
    } else if (*item == RequestRecord::kObjectItem) {
      const char* bytes = item + 1;
      const uint16_t length = textLength(bytes);
      *to++ = ' ';
      to = put(to, std::string_view(bytes, length));
    }
  }
  to = put(to, " -> "sv);
  // The replies, from the last abandonment or stop on, which replaces what came before.
  const char* outcome = items;
  for (const char* item = items; item < end; item = nextItem(item))
    if (*item == RequestRecord::kAbandonedItem || *item == RequestRecord::kStoppedItem)
      outcome = item;
  const char* const outcomeStart = to;
  for (const char* item = outcome; item < end; item = nextItem(item)) {
    const char* bytes = item + 1;
    switch (static_cast<uint8_t>(*item)) {
      case RequestRecord::kReplyItem: {
        const auto kind = static_cast<uint8_t>(bytes[0]);
        if (to != outcomeStart) to = put(to, ", "sv);
        to = put(to, kReplyNames[std::min<size_t>(kind, std::size(kReplyNames) - 1)]);
        if (kind == RequestRecord::kByte || kind == RequestRecord::kError) {
          *to++ = ' ';
          to = putNumber(to, static_cast<uint8_t>(bytes[1]));
        }
        break;
      }
      case RequestRecord::kErrorTextItem: {
        const uint16_t length = textLength(bytes);
        *to++ = ' ';
        to = put(to, std::string_view(bytes, length));
        break;
      }
      case RequestRecord::kAbandonedItem: {
        const uint16_t length = textLength(bytes);
        to = put(put(to, "abandoned: "sv), std::string_view(bytes, length));
        break;
      }
      case RequestRecord::kStoppedItem:
        to = put(to, "stopped"sv);
        break;
      // Channels and objects already stand before the arrow.
      default:
        break;
    }
  }
  if (to == outcomeStart) to = put(to, "no reply"sv);
  to = putNumber(put(to, " (in "sv), header.bytesIn);
  to = putNumber(put(to, ", out "sv), header.bytesOut);
  // In microseconds, and 0 if the clock was set back during the request: 12345678 ns gives 12345,
  // shown as 12.345 ms.
  const auto taken = static_cast<uint64_t>(std::max<int64_t>(header.taken / 1000, 0));
  to = putNumber(put(to, ", "sv), static_cast<uint32_t>(taken / 1000));
  *to++ = '.';
  *to++ = static_cast<char>('0' + taken / 100 % 10);
  *to++ = static_cast<char>('0' + taken / 10 % 10);
  *to++ = static_cast<char>('0' + taken % 10);
  to = put(to, " ms)"sv);
  line.resize(static_cast<size_t>(to - line.data()));
  if (!isPrintable(std::string_view(line).substr(text)))
    line.replace(text, std::string::npos, printable(line.substr(text)));
  // Added after the check, as a newline would itself count as unprintable.
  line += '\n';
}

}  // namespace oxbel
