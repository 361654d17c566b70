# Where is the short-wave infrared band bright?
# 255 above 90, 128 above 50, 0 elsewhere
if (@1 > 90) 255 elseif (@1 > 50) 128 else 0;
