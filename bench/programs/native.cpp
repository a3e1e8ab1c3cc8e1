// The three loops of int.tarvo, mem.tarvo and float.tarvo written in C++, the
// floor for an emulator of them: `native int|mem|float ITERATIONS` prints what
// the tarvo program emits. Registers are 32-bit and wrap as the emulator's do.
// An empty asm statement in each iteration keeps the compiler from replacing
// a loop by its closed form; it emits no instruction of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void int_loop(int32_t r1) {
    int32_t r2 = 0, r3 = 0, r4 = 0;
    do {
        r2 = add(r2, r1);
        r3 = mul(r1, 3);
        r1 = add(r1, -1);
        r4 = r3 < r2;
        asm volatile("" : "+r"(r1), "+r"(r2), "+r"(r3), "+r"(r4));
    } while (r1 != 0);
    std::printf("OUTPUT %d %d\n", r2, r4);
}

// 8192 bytes of memory as words; the stack grows down from the top. Every
// access is a real load or store, as in the emulated loop.
volatile int32_t memory[2048];

void mem_loop(int32_t r1) {
    size_t sp = 2048;
    const size_t cell = 4096 / 4;
    int32_t r2 = 0, r3;
    memory[cell] = r2;
    do {
        memory[--sp] = r1;  // push r1
        r3 = memory[sp++];  // pop r3
        r2 = memory[cell];
        r2 = add(r2, r3);
        memory[cell] = r2;
        r1 = add(r1, -1);
        asm volatile("" : "+r"(r1), "+r"(sp));
    } while (r1 != 0);
    std::printf("OUTPUT %d\n", memory[cell]);
}

void float_loop(int32_t r1) {
    double f1 = 0.0, f4 = 0.0;
    do {
        f1 = f1 * 0.5;
        f1 = f1 + 1.25;
        f4 = f4 + f1;
        r1 = add(r1, -1);
        asm volatile("" : "+x"(f1), "+x"(f4), "+r"(r1));
    } while (r1 != 0);
    std::printf("OUTPUT %.5f\n", f4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: native int|mem|float ITERATIONS\n");
        return 1;
    }
    const auto n = static_cast<int32_t>(std::strtol(argv[2], nullptr, 10));
    if (std::strcmp(argv[1], "int") == 0)
        int_loop(n);
    else if (std::strcmp(argv[1], "mem") == 0)
        mem_loop(n);
    else
        float_loop(n);
    return 0;
}
