if (@1 > 10) 1 elseif (@1 > 5) 2 else 3;
