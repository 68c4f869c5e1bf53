#!/usr/bin/env python3
"""Reads back what the Windows program carries for Windows and its users,
as windres decodes it from the file: the version resource that Explorer's
Details tab and installers show, and the application manifest, which must
be well-formed, or Windows refuses to start the program at all.

    check-resources.py PROGRAM.exe VERSION COPYRIGHT

VERSION as the project gives it (0.1.0), COPYRIGHT the licence's line."""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET

WINDRES = 'x86_64-w64-mingw32-windres'
ASM_V1 = '{urn:schemas-microsoft-com:asm.v1}'
ASM_V3 = '{urn:schemas-microsoft-com:asm.v3}'
SMI_2005 = '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}'
SMI_2016 = '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}'
COMPATIBILITY = '{urn:schemas-microsoft-com:compatibility.v1}'
# Vista, 7, 8, 8.1, 10 (and 11): the systems the program says it knows,
# so that none applies its shims for older programs.
SUPPORTED_OS = {
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}',
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}',
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}',
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}',
}


def rc_string(text):
    """The text of an rc string's body as windres writes it."""
    escapes = {'n': '\n', 'r': '\r', 't': '\t'}
    return re.sub(r'\\(.)', lambda m: escapes.get(m.group(1), m.group(1)), text.replace('""', '"'))


def block(resources, header):
    """The lines between BEGIN and the END of the resource that header starts."""
    lines = resources.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(header)), None)
    if start is None:
        return None
    body = []
    depth = 0
    for line in lines[start + 1:]:
        word = line.strip()
        if word == 'BEGIN':
            depth += 1
        elif word == 'END':
            depth -= 1
            if depth == 0:
                return body
        body.append(line)
    return None


def check_version(resources, version, copyright):
    faults = []
    body = block(resources, '1 VERSIONINFO')
    if body is None:
        return ['no version resource']
    numbers = ', '.join((version.split('.') + ['0'] * 4)[:4])
    values = dict(re.findall(r'VALUE "(\w+)", "((?:[^"]|"")*)"', '\n'.join(body)))
    header = resources[resources.index('1 VERSIONINFO'):]
    for name in ('FILEVERSION', 'PRODUCTVERSION'):
        if not re.search(r'^\s*%s %s\s*$' % (name, re.escape(numbers)), header, re.M):
            faults.append('%s is not %s' % (name, numbers))
    expected = {
        'FileVersion': version,
        'ProductVersion': version,
        'ProductName': 'Palvorin',
        'OriginalFilename': 'palvorin.exe',
        'LegalCopyright': copyright,
    }
    for name, value in expected.items():
        if rc_string(values.get(name, '')) != value:
            faults.append('%s is %r, not %r' % (name, rc_string(values.get(name, '')), value))
    if not values.get('FileDescription'):
        faults.append('no FileDescription')
    if not re.search(r'VALUE "Translation", 0x409, 1200', '\n'.join(body)):
        faults.append('no translation for US English in UTF-16')
    return faults


def check_manifest(resources):
    body = block(resources, '1 24 ')
    if body is None:
        return ['no manifest']
    text = ''.join(rc_string(part) for part in re.findall(r'"((?:[^"]|"")*)"', '\n'.join(body)))
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return ['the manifest is not well-formed XML: %s' % e]
    faults = []
    settings = root.find('%sapplication/%swindowsSettings' % (ASM_V3, ASM_V3))
    aware = settings.findtext(SMI_2005 + 'dpiAware') if settings is not None else None
    awareness = settings.findtext(SMI_2016 + 'dpiAwareness') if settings is not None else None
    if (aware or '').strip().lower() != 'true/pm':
        faults.append('dpiAware is %r, not true/pm' % aware)
    # The first that the system knows counts: version 2, else version 1.
    if [v.strip() for v in (awareness or '').split(',')][:1] != ['PerMonitorV2']:
        faults.append('dpiAwareness %r does not ask for PerMonitorV2 first' % awareness)
    # Windows 10 lifts MAX_PATH from the program's own calls only with this.
    long_paths = settings.findtext(SMI_2016 + 'longPathAware') if settings is not None else None
    if (long_paths or '').strip().lower() != 'true':
        faults.append('longPathAware is %r, not true' % long_paths)
    supported = {(e.get('Id') or '').lower()
                 for e in root.findall('%scompatibility/%sapplication/%ssupportedOS' % ((COMPATIBILITY,) * 3))}
    if supported != SUPPORTED_OS:
        faults.append('supportedOS names %s, not %s' % (sorted(supported), sorted(SUPPORTED_OS)))
    controls = [a for a in root.iter(ASM_V1 + 'assemblyIdentity')
                if a.get('name') == 'Microsoft.Windows.Common-Controls' and a.get('version') == '6.0.0.0']
    if not controls:
        faults.append('no dependency on the common controls 6')
    level = root.find('.//%srequestedExecutionLevel' % ASM_V3)
    if level is None or level.get('level') != 'asInvoker' or level.get('uiAccess') != 'false':
        faults.append('the execution level is not asInvoker without uiAccess')
    return faults


def main(argv):
    if len(argv) != 4:
        sys.stderr.write('usage: check-resources.py PROGRAM.exe VERSION COPYRIGHT\n')
        return 2
    program, version, copyright = argv[1:]
    resources = subprocess.run([WINDRES, '-J', 'coff', '-O', 'rc', '-i', program], check=True,
                               capture_output=True, text=True).stdout
    faults = check_version(resources, version, copyright) + check_manifest(resources)
    for fault in faults:
        sys.stderr.write('%s: %s\n' % (program, fault))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
