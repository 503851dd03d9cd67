// A library for the deferred-library tests, with functions of the kinds the callers of a deferred
// library meet: many arguments, a pointer, a floating-point and a 64-bit result.
extern "C" {
int kvprobe_add6(int a, int b, int c, int d, int e, int f) { return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f; }
const char* kvprobe_name() { return "probe"; }
double kvprobe_scale(double x, float y) { return x * y; }
long long kvprobe_wide(long long x) { return x * 3; }
}
