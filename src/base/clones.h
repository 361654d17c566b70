#pragma once
/// TARNU_TARGET_CLONES marks a hot loop function to be compiled for AVX2 as well as for the
/// baseline; the program picks the version once when it starts. The loops stay plain C++ and
/// give the same results on either version. Empty where the compiler cannot do it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define TARNU_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARNU_TARGET_CLONES
#endif
