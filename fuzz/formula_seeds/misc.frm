# comment
set output 32 float;
@[2] = sqrt(@1) ^ 2 mod 3 & 7 | x <> y;
