#!/bin/sh
# The strip the Debian packages are made with (scripts/package.sh gives it to
# CMake as CMAKE_STRIP): as Debian's own tools strip, the compiler's name in
# .comment and the .note section go too.
exec strip --remove-section=.comment --remove-section=.note "$@"
