# win31_add_resources(TARGET SCRIPT.rc): compiles the script with tools/rc at build time and
# embeds the result in TARGET.
function(win31_add_resources target script)
endfunction()
