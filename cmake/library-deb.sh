#!/bin/sh
# Repacks the C library's Debian package as Debian asks of a shared library:
# CPack gives it maintainer scripts that run ldconfig, where Debian wants the
# ldconfig trigger, and a postrm would keep the package known to dpkg after
# its removal, until purged.
#
#   cmake/library-deb.sh BUILD_DIR PACKAGE_NAME VERSION
set -eu
deb=$(ls "$1/$2_$3_"*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/root"
rm -f "$work/root/DEBIAN/postinst" "$work/root/DEBIAN/postrm"
printf 'activate-noawait ldconfig\n' > "$work/root/DEBIAN/triggers"
chmod 0644 "$work/root/DEBIAN/triggers"
dpkg-deb --root-owner-group -b "$work/root" "$deb" > /dev/null
