// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
/*
 * Times whole-process runs of several commands, alternating them.
 *
 *   runner [-r ROUNDS] [-w WARMUP] [-t TIMEOUT_S] COMMAND_FILE
 *
 * COMMAND_FILE has one command a line, fields separated by tabs:
 *   LABEL <tab> OUTPUT_DIR <tab> [NAME=VALUE <tab>]... PROGRAM <tab> ARG...
 * Leading NAME=VALUE fields are put into the command's environment.
 * Before every run (outside the timed part) OUTPUT_DIR is removed, so each run
 * starts from an absent output folder. A round runs every command once, starting
 * at a different command each round; WARMUP rounds come first and are not
 * counted. Standard output and error of the commands go to /dev/null. A run that
 * exits non-zero or takes longer than TIMEOUT_S seconds fails the whole runner.
 *
 * Prints one line a command:
 *   LABEL median_ms min_ms max_ms runs cpu_median_ms cpu_min_ms cpu_max_ms
 * (wall time, then user + system CPU time of the process and its children).
 */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_CMDS 64
#define MAX_ARGS 64
#define MAX_ROUNDS 1000

struct command {
  char *label;
  char *dir;
  char *argv[MAX_ARGS + 1];
  double ms[MAX_ROUNDS];
  double cpu[MAX_ROUNDS]; /* user + system time of the process and its children */
};

static int remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw) {
  (void)st, (void)flag, (void)ftw;
  return remove(path);
}

static void clean(const char *dir) {
  if (access(dir, F_OK) == 0 && nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
    fprintf(stderr, "runner: cannot remove %s\n", dir);
    exit(1);
  }
}

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static double run_once(struct command *c, int timeout, double *cpu) {
  clean(c->dir);
  double start = now_ms();
  pid_t pid = fork();
  if (pid < 0) {
    perror("runner: fork");
    exit(1);
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    alarm((unsigned)timeout); /* survives exec: a hanging run is ended */
    char **argv = c->argv;
    for (; *argv != NULL && (*argv)[0] != '/' && strchr(*argv, '=') != NULL; ++argv) putenv(*argv);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  while (waitpid(pid, &status, 0) < 0) {
  }
  double elapsed = now_ms() - start;
  getrusage(RUSAGE_CHILDREN, &after);
#define TV_MS(tv) ((tv).tv_sec * 1e3 + (tv).tv_usec / 1e3)
  *cpu = TV_MS(after.ru_utime) - TV_MS(before.ru_utime) + TV_MS(after.ru_stime) - TV_MS(before.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "runner: '%s' failed (%s %d)\n", c->label, WIFEXITED(status) ? "exit code" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    exit(1);
  }
  return elapsed;
}

static int cmp_double(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median_of(const double *sorted, int n) {
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

int main(int argc, char **argv) {
  int rounds = 15, warmup = 1, timeout = 120, opt;
  while ((opt = getopt(argc, argv, "r:w:t:")) != -1) {
    if (opt == 'r')
      rounds = atoi(optarg);
    else if (opt == 'w')
      warmup = atoi(optarg);
    else if (opt == 't')
      timeout = atoi(optarg);
    else
      return 2;
  }
  if (optind != argc - 1 || rounds < 1 || rounds > MAX_ROUNDS || warmup < 0 || timeout < 1) {
    fprintf(stderr, "usage: runner [-r ROUNDS] [-w WARMUP] [-t TIMEOUT_S] COMMAND_FILE\n");
    return 2;
  }
  FILE *f = fopen(argv[optind], "r");
  if (f == NULL) {
    perror(argv[optind]);
    return 2;
  }
  static struct command cmds[MAX_CMDS];
  int n = 0;
  char *line = NULL;
  size_t cap = 0;
  while (getline(&line, &cap, f) > 0) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#') continue;
    if (n == MAX_CMDS) {
      fprintf(stderr, "runner: too many commands\n");
      return 2;
    }
    struct command *c = &cmds[n];
    char *save = NULL;
    c->label = strdup(strtok_r(line, "\t", &save));
    char *dir = strtok_r(NULL, "\t", &save);
    if (dir == NULL) {
      fprintf(stderr, "runner: no output folder for %s\n", c->label);
      return 2;
    }
    c->dir = strdup(dir);
    int k = 0;
    for (char *a; k < MAX_ARGS && (a = strtok_r(NULL, "\t", &save)) != NULL;) c->argv[k++] = strdup(a);
    c->argv[k] = NULL;
    if (k == 0) {
      fprintf(stderr, "runner: no program for %s\n", c->label);
      return 2;
    }
    ++n;
  }
  fclose(f);
  free(line);

  for (int r = 0; r < warmup + rounds; ++r) {
    for (int j = 0; j < n; ++j) {
      struct command *c = &cmds[(r + j) % n];
      double cpu = 0;
      double ms = run_once(c, timeout, &cpu);
      if (r >= warmup) {
        c->ms[r - warmup] = ms;
        c->cpu[r - warmup] = cpu;
      }
    }
  }
  for (int j = 0; j < n; ++j) {
    struct command *c = &cmds[j];
    clean(c->dir);
    qsort(c->ms, (size_t)rounds, sizeof(double), cmp_double);
    qsort(c->cpu, (size_t)rounds, sizeof(double), cmp_double);
    printf("%s %.2f %.2f %.2f %d %.2f %.2f %.2f\n", c->label, median_of(c->ms, rounds), c->ms[0],
           c->ms[rounds - 1], rounds, median_of(c->cpu, rounds), c->cpu[0], c->cpu[rounds - 1]);
  }
  return 0;
}
