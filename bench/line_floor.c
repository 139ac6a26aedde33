/* The per-line floor: replays a file with one write() per line, the least
 * that any writer costs when every line must reach the file at its end.
 * Usage: line_floor INPUT OUTPUT */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Reads the whole of path into a new block; its size goes to *n. */
static char* ReadAll(const char* path, size_t* n) {
  const int fd = open(path, O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return NULL;
  char* data = malloc((size_t)info.st_size + 1);
  size_t got = 0;
  while (data != NULL && got < (size_t)info.st_size) {
    const ssize_t r = read(fd, data + got, (size_t)info.st_size - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  *n = got;
  return data;
}

static int WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) return 0;
    data += w;
    n -= (size_t)w;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: line_floor INPUT OUTPUT\n");
    return 2;
  }
  size_t n = 0;
  char* data = ReadAll(argv[1], &n);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (data == NULL || out < 0) {
    perror("line_floor");
    return 1;
  }
  /* The same calls treegen makes: one per line, the line end included. */
  const char* end = data + n;
  for (const char* line = data; line < end;) {
    const char* next = memchr(line, '\n', (size_t)(end - line));
    next = next == NULL ? end : next + 1;
    if (!WriteAll(out, line, (size_t)(next - line))) {
      perror("line_floor");
      return 1;
    }
    line = next;
  }
  free(data);
  return close(out) == 0 ? 0 : 1;
}
