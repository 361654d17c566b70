const a = @3; for i = 5, 1, -2 for j = 1, 2 { a = -2^2 + i * j; not @1 and !@2 or a; }
