// The baseline for whole runs: reads a file with one fscanf("%lg") per
// number until a conversion fails, and prints how many numbers it read.
//
//   fscanf_loop FILE

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: fscanf_loop FILE\n", stderr);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "r");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    double x;
    long count = 0;
    while (std::fscanf(f, "%lg", &x) == 1)
        ++count;
    std::fclose(f);
    std::printf("%ld\n", count);
    return 0;
}
