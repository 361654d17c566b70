const b = {2, @4, -1.5};
for i = 1, 3 { b[i] = i * 2; }
b[2] + 1;
