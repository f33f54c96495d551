# Writes the service worker (service_worker.js.in) for the folder OUT, whose
# files FILES it keeps: its version is made from their contents, so a changed
# folder has a changed worker. cmake -DIN=... -DOUT=... -DFILES=a;b -P this
string(REPLACE "," ";" FILES "${FILES}")
set(sums "")
foreach(file IN LISTS FILES)
  file(SHA256 "${OUT}/${file}" sum)
  string(APPEND sums "${file} ${sum}\n")
endforeach()
string(SHA256 version "${sums}")
string(SUBSTRING "${version}" 0 16 QB_WEB_VERSION)
list(TRANSFORM FILES PREPEND "'")
list(TRANSFORM FILES APPEND "'")
string(JOIN ", " QB_WEB_FILES ${FILES})
configure_file("${IN}" "${OUT}/service_worker.js" @ONLY)
