/* The floor a door is measured against: the least a program can do for one remote caller
 * on standard input/output. It puts a terminal line in raw mode, asks for the cursor position (the
 * ANSI probe) and reads the answer, writes the whole screen in one write(), blocks in read() for
 * the key, then writes the drop file back the durable way (a new file, fsync, rename) and appends
 * one log line. Usage: floor_door <screen file> <drop file> <log file> The screen file holds every
 * byte to show, the probe included (the benchmark captures them from the door): what comes up to
 * the probe's end is written first, the rest in one write() once the answer is in. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static char screen[1 << 20]; /* a long caller name makes a screen of half a megabyte */
static char drop[65536];

static long slurp(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long n = read(fd, buf, size);
  close(fd);
  return n;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  long screen_len = slurp(argv[1], screen, sizeof screen);
  if (screen_len < 0) return 2;

  struct termios saved, raw;
  int tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }

  /* The probe: the answer ends with 'R'. */
  const char* probe = memmem(screen, (size_t)screen_len, "\x1b[6n", 4);
  if (!probe) return 2;
  long head = probe + 4 - screen;
  if (write(1, screen, (size_t)head) != head) return 1;
  char c = 0;
  while (c != 'R')
    if (read(0, &c, 1) != 1) return 1;

  if (write(1, screen + head, (size_t)(screen_len - head)) != screen_len - head) return 1;
  if (read(0, &c, 1) != 1) return 1;
  if (tty) tcsetattr(0, TCSANOW, &saved);

  /* The write-back: the drop file replaced whole, durably. */
  long drop_len = slurp(argv[2], drop, sizeof drop);
  if (drop_len < 0) return 1;
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.new", argv[2]);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, drop, (size_t)drop_len) != drop_len || fsync(fd) != 0) return 1;
  close(fd);
  if (rename(tmp, argv[2]) != 0) return 1;

  static const char line[] = "FLOOR CALLER (20/1) Status=OK BYTES: 0\r\n";
  fd = open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, line, sizeof line - 1) != (long)(sizeof line - 1)) return 1;
  close(fd);
  return 0;
}
