#!/usr/bin/env python3
"""Fills the delay-load directory of a module linked by GNU ld.

GNU ld links the delay-load descriptors that dlltool's delay import libraries
carry, but leaves the module's delay-load directory (data directory 13) empty;
the loader does not need it, tools that look for delay-loaded imports do. The
directory is pointed at the descriptors named __DELAY_IMPORT_DESCRIPTOR_* (the
symbol table of the module gives them).

usage: set_delay_import_directory.py MODULE NM
"""
import struct
import subprocess
import sys


def main():
    module, nm = sys.argv[1], sys.argv[2]
    data = bytearray(open(module, 'rb').read())
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    if magic != 0x20B:
        sys.exit('%s: not a PE32+ module' % module)
    image_base = struct.unpack_from('<Q', data, optional + 24)[0]
    directories = optional + 112
    symbols = subprocess.run([nm, module], check=True, capture_output=True, text=True).stdout
    rvas = sorted(int(line.split()[0], 16) - image_base for line in symbols.splitlines()
                  if line.split() and line.split()[-1].startswith('__DELAY_IMPORT_DESCRIPTOR_'))
    if not rvas:
        sys.exit('%s: no delay-load descriptor' % module)
    # Descriptors of 32 bytes each, side by side.
    for previous, current in zip(rvas, rvas[1:]):
        if current != previous + 32:
            sys.exit('%s: the delay-load descriptors are not side by side' % module)
    struct.pack_into('<II', data, directories + 13 * 8, rvas[0], 32 * len(rvas))
    open(module, 'wb').write(bytes(data))


if __name__ == '__main__':
    main()
