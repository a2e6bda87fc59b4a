for i = 1, 3 do
  goto next
  ::next::
end
