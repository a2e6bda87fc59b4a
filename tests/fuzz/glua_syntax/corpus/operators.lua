if !a && b || c != d then continue end // x
/* y */