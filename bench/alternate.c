/* alternate OUT.json ROUNDS WARMUP SPEC - times whole processes side by side.
 *
 * SPEC holds one row a line: NAME <TAB> PREPARE <TAB> COMMAND.  In every round each row's
 * PREPARE (a shell command, not timed; "-" for none) runs, then its COMMAND, timed from the
 * spawn to the reaping of the process, so a row, its peer and its floor see the same state
 * of the machine: A B C A B C ...  COMMAND is split at blanks and run without a shell
 * (a shell's own start would be timed too); leading NAME=VALUE words set the environment of
 * that run alone, and a leading @DIR word its working folder.  Its standard input, output
 * and error are /dev/null.
 *
 * OUT.json gets, for each row, the wall seconds of every counted round, the peak resident
 * set (KiB) and the exit status of each, from the kernel's accounting of the reaped child. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxRows = 64, kMaxWords = 128, kMaxRounds = 1000 };

struct Row {
    char* name;
    char* prepare;
    char* words[kMaxWords + 1];
    char* env[kMaxWords + 1];
    char* folder;
    double wall[kMaxRounds];
    long rss[kMaxRounds];
    int status[kMaxRounds];
};

static struct Row rows[kMaxRows];
static int rowCount;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void Split(struct Row* row, char* command) {
    int words = 0, envs = 0;
    for (char* word = strtok(command, " "); word; word = strtok(NULL, " ")) {
        if (words == 0 && word[0] == '@') row->folder = word + 1;
        else if (words == 0 && strchr(word, '=') && word[0] != '/' && envs < kMaxWords)
            row->env[envs++] = word;
        else if (words < kMaxWords) row->words[words++] = word;
    }
    row->words[words] = NULL;
    row->env[envs] = NULL;
}

static int ReadSpec(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char line[8192];
    while (fgets(line, sizeof line, f) && rowCount < kMaxRows) {
        line[strcspn(line, "\n")] = 0;
        if (!line[0] || line[0] == '#') continue;
        char* name = strtok(line, "\t");
        char* prepare = strtok(NULL, "\t");
        char* command = strtok(NULL, "\t");
        if (!name || !prepare || !command) continue;
        struct Row* row = &rows[rowCount++];
        row->name = strdup(name);
        row->prepare = strcmp(prepare, "-") ? strdup(prepare) : NULL;
        Split(row, strdup(command));
    }
    fclose(f);
    return rowCount;
}

/* The environment of one run: ours with the row's NAME=VALUE words put over it. */
static char** EnvironmentFor(const struct Row* row) {
    static char* merged[4096];
    int n = 0;
    for (char** e = environ; *e && n < 4000; ++e) {
        int overridden = 0;
        for (char* const* o = row->env; *o; ++o) {
            size_t key = (size_t)(strchr(*o, '=') - *o) + 1;
            if (strncmp(*e, *o, key) == 0) overridden = 1;
        }
        if (!overridden) merged[n++] = *e;
    }
    for (char* const* o = row->env; *o && n < 4095; ++o) merged[n++] = *o;
    merged[n] = NULL;
    return merged;
}

static int RunOnce(struct Row* row, int round) {
    if (row->prepare && system(row->prepare) != 0) {
        fprintf(stderr, "alternate: preparing '%s' failed\n", row->name);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (row->folder) posix_spawn_file_actions_addchdir_np(&actions, row->folder);
    char** env = EnvironmentFor(row);
    pid_t pid;
    double start = Now();
    int error = posix_spawnp(&pid, row->words[0], &actions, NULL, row->words, env);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        fprintf(stderr, "alternate: cannot start %s: %s\n", row->words[0], strerror(error));
        return -1;
    }
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    double wall = Now() - start;
    if (round >= 0) {
        row->wall[round] = wall;
        row->rss[round] = usage.ru_maxrss;
        row->status[round] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return 0;
}

static void JsonString(FILE* out, const char* s) {
    fputc('"', out);
    for (; *s; ++s) {
        if (*s == '"' || *s == '\\') fputc('\\', out);
        if ((unsigned char)*s < 0x20) fprintf(out, "\\u%04x", *s);
        else fputc(*s, out);
    }
    fputc('"', out);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: alternate OUT.json ROUNDS WARMUP SPEC\n");
        return 2;
    }
    int rounds = atoi(argv[2]), warmup = atoi(argv[3]);
    if (rounds < 1 || rounds > kMaxRounds || warmup < 0 || ReadSpec(argv[4]) <= 0) {
        fprintf(stderr, "alternate: bad rounds, warm-up or spec\n");
        return 2;
    }
    for (int round = -warmup; round < rounds; ++round)
        for (int r = 0; r < rowCount; ++r)
            if (RunOnce(&rows[r], round) != 0) return 1;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    fprintf(out, "{\"rounds\": %d, \"warmup\": %d, \"rows\": [\n", rounds, warmup);
    for (int r = 0; r < rowCount; ++r) {
        struct Row* row = &rows[r];
        fprintf(out, "  {\"name\": ");
        JsonString(out, row->name);
        fprintf(out, ", \"command\": ");
        char command[8192] = "";
        if (row->folder) strcat(strcat(strcat(command, "cd "), row->folder), " && ");
        for (char** e = row->env; *e; ++e) strcat(strcat(command, *e), " ");
        for (char** w = row->words; *w; ++w) strcat(strcat(command, *w), w[1] ? " " : "");
        JsonString(out, command);
        fprintf(out, ",\n   \"wall\": [");
        for (int i = 0; i < rounds; ++i) fprintf(out, "%s%.6f", i ? ", " : "", row->wall[i]);
        fprintf(out, "],\n   \"rss_kib\": [");
        for (int i = 0; i < rounds; ++i) fprintf(out, "%s%ld", i ? ", " : "", row->rss[i]);
        fprintf(out, "],\n   \"status\": [");
        for (int i = 0; i < rounds; ++i) fprintf(out, "%s%d", i ? ", " : "", row->status[i]);
        fprintf(out, "]}%s\n", r + 1 < rowCount ? "," : "");
    }
    fprintf(out, "]}\n");
    return fclose(out) == 0 ? 0 : 1;
}
