/* The peer that the volume tool's start-up and "cat" are measured against: what a plain C disc
 * tool does to list a DFS image. It opens the image, reads the two catalogue sectors of each
 * side (.dsd: both sides, interleaved track by track; otherwise one), and prints the title,
 * cycle, boot option, sectors and each file's name, lock, load and execution addresses, length
 * and start sector, sorted by name, in the tool's layout. No check beyond what printing needs.
 *
 *   dfs_cat_peer IMAGE        the listing
 *   dfs_cat_peer --version    one line, as a tool's start-up alone
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SECTOR 256
#define TRACK (10 * SECTOR)

struct entry {
  char name[10]; /* "D.NAME" */
  int locked;
  unsigned long load, exec, length, start;
};

static int byName(const void* a, const void* b) {
  return strcmp(((const struct entry*)a)->name, ((const struct entry*)b)->name);
}

/* 18-bit addresses with bits 16 and 17 both set belong to the I/O processor: FFFFxxxx. */
static unsigned long widen(unsigned long address) {
  return (address & 0x30000) == 0x30000 ? (address | 0xFFFF0000UL) : address;
}

static void putPrintable(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 32 && c <= 126)
      putchar(c);
    else
      printf("\\x%02X", c);
  }
}

static int listSide(int fd, const char* path, int drive, off_t at, int first) {
  unsigned char cat[2 * SECTOR];
  if (pread(fd, cat, sizeof cat, at) != (ssize_t)sizeof cat) {
    fprintf(stderr, "dfs_cat_peer: %s: too short to hold the catalogue of drive %d\n", path, drive);
    return 1;
  }
  const unsigned char* s0 = cat;
  const unsigned char* s1 = cat + SECTOR;
  char title[13];
  size_t titleLength = 0;
  for (int i = 0; i < 12; ++i) {
    unsigned char c = i < 8 ? s0[i] : s1[i - 8];
    if (c == 0) break;
    title[titleLength++] = (char)c;
  }
  int count = s1[5] / 8;
  if (count > 31) count = 31;
  unsigned sectors = ((s1[6] & 3u) << 8) | s1[7];
  unsigned boot = (s1[6] >> 4) & 3u;
  static const char* const bootNames[] = {"off", "Load", "Run", "Exec"};

  struct entry files[31];
  unsigned long used = 2;
  for (int i = 0; i < count; ++i) {
    const unsigned char* n = s0 + 8 + 8 * i;
    const unsigned char* a = s1 + 8 + 8 * i;
    struct entry* f = &files[i];
    int length = 7;
    while (length > 0 && (n[length - 1] & 0x7F) == ' ') --length;
    f->name[0] = (char)(n[7] & 0x7F);
    f->name[1] = '.';
    for (int j = 0; j < length; ++j) f->name[2 + j] = (char)(n[j] & 0x7F);
    f->name[2 + length] = 0;
    f->locked = (n[7] & 0x80) != 0;
    unsigned high = a[6];
    f->load = widen(a[0] | (a[1] << 8) | ((high >> 2 & 3UL) << 16));
    f->exec = widen(a[2] | (a[3] << 8) | ((high >> 6 & 3UL) << 16));
    f->length = a[4] | (a[5] << 8) | ((high >> 4 & 3UL) << 16);
    f->start = a[7] | ((high & 3UL) << 8);
    used += (f->length + SECTOR - 1) / SECTOR;
  }
  qsort(files, (size_t)count, sizeof files[0], byName);

  if (!first) putchar('\n');
  printf("Drive %d of %s\nTitle '", drive, path);
  putPrintable(title, titleLength);
  printf("', cycle %02X\nBoot option %u (%s)\n", s1[4], boot, bootNames[boot]);
  printf("Sectors %u: %lu used, %lu free\n", sectors, used, sectors > used ? sectors - used : 0);
  for (int i = 0; i < count; ++i) {
    const struct entry* f = &files[i];
    size_t length = strlen(f->name);
    putPrintable(f->name, length);
    printf("%*s%c %08lX %08lX %06lX %03lX\n", (int)(length < 12 ? 12 - length : 0), "",
           f->locked ? 'L' : ' ', f->load, f->exec, f->length, f->start);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: dfs_cat_peer IMAGE | --version\n", stderr);
    return 2;
  }
  if (strcmp(argv[1], "--version") == 0) {
    puts("dfs_cat_peer 1");
    return 0;
  }
  const char* path = argv[1];
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    perror(path);
    return 1;
  }
  size_t length = strlen(path);
  int doubleSided = length > 4 && strcasecmp(path + length - 4, ".dsd") == 0;
  int failed = listSide(fd, path, 0, 0, 1);
  if (doubleSided) failed |= listSide(fd, path, 2, TRACK, 0);
  close(fd);
  return failed;
}
