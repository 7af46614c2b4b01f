#!/usr/bin/env python3
"""Writes the bill of materials of one release file as CycloneDX 1.6 JSON.

The file itself is the BOM's subject (with its SHA-256); its components are
what it carries, each with its version, licence and the Debian source package
it was built from, and for a Debian package also the packages apt installs
with it, at the versions it was built against.

  sbom.py --artefact FILE --kind source|deb|windows --project-dir DIR
          [--components TSV --files-in DIR]   (windows: what the package bundles)
          [--build-environment TSV]            (deb: the build root's packages)
          [--source-tarball FILE]              (what the program was built from)
          --output FILE.cdx.json

The components TSV (scripts/windows/components.sh) has one tab-separated
line per bundled component:
  TYPE NAME VERSION LICENCE DEBIAN_SOURCE DEBIAN_SOURCE_VERSION ADDRESS FILES DESCRIPTION PURL
LICENCE is an SPDX expression; FILES a comma-separated list of paths in
--files-in; PURL the package URL a scanner matches the component by. What
the Windows files bundle is listed once, in the project's
scripts/windows/bundled.tsv: a components TSV that leaves out one of its
built or installed components, or names one it does not list, is refused
(a fetched program may be missing from an offline release, the installer's
own code from the program's zip). A
component of exactly one file gets that file's SHA-256. The licences Debian's
copyright files give (a .deb's dependencies) become SPDX identifiers where
they map to one, and stay names otherwise. The same
inputs always give the same bytes: the time is SOURCE_DATE_EPOCH's and the
serial number is derived from the file's hash.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid
from urllib.parse import quote


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def project_info(project_dir):
    """The version, publisher and maintainer, from the top CMakeLists.txt."""
    text = open(os.path.join(project_dir, "CMakeLists.txt"), encoding="utf-8").read()

    def value(name):
        found = re.search(r"^set\(" + name + r' "?(.*?)"?\)$', text, re.MULTILINE)
        if not found:
            sys.exit(f"sbom: no {name} in CMakeLists.txt")
        return found.group(1)

    version = re.search(r"^project\(corvelle_converter VERSION ([0-9.]+)", text, re.MULTILINE).group(1)
    maintainer = re.fullmatch(r"(.*?) <(.*)>", value("CONVERTER_MAINTAINER"))
    return {
        "version": version,
        "publisher": value("CONVERTER_PUBLISHER"),
        "maintainer": {"name": maintainer.group(1), "email": maintainer.group(2)},
    }


def purl_version(version):
    return quote(version, safe=".-_~")


def spdx_of_debian():
    """Debian's short licence names (copyright-format 1.0, lower-cased) and
    their SPDX identifiers; the forms Debian leaves open ("GPL-2+ with X
    exception", "public-domain", "other") have none."""
    table = {
        "apache-2.0": "Apache-2.0", "artistic-2.0": "Artistic-2.0",
        "bsd-2-clause": "BSD-2-Clause", "bsd-3-clause": "BSD-3-Clause", "bsd-4-clause": "BSD-4-Clause",
        "cc0-1.0": "CC0-1.0", "expat": "MIT", "mit": "MIT", "isc": "ISC", "zlib": "Zlib",
        "mpl-1.1": "MPL-1.1", "mpl-2.0": "MPL-2.0", "ofl-1.1": "OFL-1.1", "unlicense": "Unlicense",
        "gfdl-1.3": "GFDL-1.3-only", "gfdl-1.3+": "GFDL-1.3-or-later", "ftl": "FTL",
    }
    # The GNU licences: "GPL-2" and "GPL-2+" as Debian writes them, and
    # their SPDX forms.
    for family, versions in (("GPL", ("1.0", "2.0", "3.0")), ("LGPL", ("2.0", "2.1", "3.0")), ("AGPL", ("3.0",))):
        for version in versions:
            debian = f"{family}-{version.removesuffix('.0')}".lower()
            spdx = f"{family}-{version}"
            table[debian] = table[f"{spdx}-only".lower()] = f"{spdx}-only"
            table[debian + "+"] = table[f"{spdx}-or-later".lower()] = f"{spdx}-or-later"
    return table


SPDX_OF_DEBIAN = spdx_of_debian()


def debian_licence(name):
    """A licence as Debian names it, for CycloneDX: an SPDX identifier, an
    SPDX expression of them (Debian's "A or B", "A and B"), or the name."""
    terms = re.split(r"\s+(or|and)\s+", name.strip(), flags=re.IGNORECASE)
    spdx = [SPDX_OF_DEBIAN.get(term.lower()) for term in terms[::2]]
    if not all(spdx):
        return [{"license": {"name": name}}]
    if len(spdx) == 1:
        return [{"license": {"id": spdx[0]}}]
    operators = [operator.upper() for operator in terms[1::2]]
    return [{"expression": " ".join([spdx[0]] + [part for pair in zip(operators, spdx[1:]) for part in pair])}]


def debian_source(name, version):
    """A Debian source package as a pedigree ancestor."""
    return {"ancestors": [{
        "type": "library",
        "name": name,
        "version": version,
        "purl": f"pkg:deb/debian/{name}@{purl_version(version)}?arch=source",
    }]}


def read_tsv(path):
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n").split("\t") for line in file
                if line.strip() and not line.startswith("#")]


def check_against_list(rows, project_dir):
    """The components rows name exactly what scripts/windows/bundled.tsv
    lists, but for fetched programs and the installer's own parts, which may
    be absent."""
    listed = os.path.join(project_dir, "scripts", "windows", "bundled.tsv")
    origins = {row[0]: row[3].split(":")[0] for row in read_tsv(listed)}
    names = [row[1] for row in rows if len(row) > 1]
    unknown = [name for name in names if name not in origins]
    if unknown:
        sys.exit(f"sbom: {', '.join(unknown)}: not in {listed}, the list of what the Windows files bundle")
    missing = [name for name, origin in origins.items()
               if origin in ("built", "installed") and name not in names]
    if missing:
        sys.exit(f"sbom: the components leave out {', '.join(missing)}, which {listed} lists")


def bundled_components(tsv, files_in, project_dir):
    components = []
    rows = read_tsv(tsv)
    check_against_list(rows, project_dir)
    for row in rows:
        if len(row) != 10:
            sys.exit(f"sbom: {tsv}: expected 10 fields, not {len(row)}: {row}")
        kind, name, version, licence, source, source_version, address, files, description, purl = row
        component = {"type": kind, "bom-ref": f"bundled:{name}", "name": name}
        if version:
            component["version"] = version
        if description:
            component["description"] = description
        component["scope"] = "required"
        if licence:
            component["licenses"] = [{"expression": licence}]
        if purl:
            component["purl"] = purl
        paths = [path for path in files.split(",") if path]
        for path in paths:
            if not os.path.isfile(os.path.join(files_in, path)):
                sys.exit(f"sbom: {name}: {path} is not in {files_in}")
        if len(paths) == 1:
            component["hashes"] = [{"alg": "SHA-256", "content": sha256_of(os.path.join(files_in, paths[0]))}]
        if address:
            component["externalReferences"] = [{"type": "distribution", "url": address}]
        if source:
            component["pedigree"] = debian_source(source, source_version)
        if paths:
            component["evidence"] = {"occurrences": [{"location": path} for path in paths]}
        components.append(component)
    return components


def deb_field(deb, field):
    return subprocess.run(["dpkg-deb", "--field", deb, field], check=True,
                          capture_output=True, text=True).stdout.strip()


def deb_dependencies(deb, environment_tsv):
    """The packages a .deb depends on or recommends, at the versions of the
    root it was built in (where that root had them)."""
    header = open(environment_tsv, encoding="utf-8").readline().split()
    codename = header[3] if len(header) > 3 else ""
    installed = {row[0].split(":")[0]: row for row in read_tsv(environment_tsv)}
    components, seen = [], set()
    for field, scope in (("Depends", "required"), ("Recommends", "optional")):
        for relation in filter(None, (part.strip() for part in re.split("[,|]", deb_field(deb, field)))):
            name = relation.split()[0]
            if name in seen:
                continue
            seen.add(name)
            component = {"type": "library", "bom-ref": f"debian:{name}", "name": name, "scope": scope}
            row = installed.get(name)
            if row:
                _, version, arch, source, source_version, licence = (row + [""] * 6)[:6]
                component["version"] = version
                component["description"] = f"Installed with the package by apt ({field}); " \
                    f"the version it was built against"
                if licence:
                    component["licenses"] = debian_licence(licence)
                component["purl"] = (f"pkg:deb/debian/{name}@{purl_version(version)}?arch={arch}"
                                     + (f"&distro={codename}" if codename else ""))
                component["pedigree"] = debian_source(source, source_version)
            else:
                component["description"] = f"Installed with the package by apt ({field}), " \
                    f"in the version of the user's Debian; not present where it was built"
            components.append(component)
    return components


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--artefact", required=True)
    parser.add_argument("--kind", required=True, choices=["source", "deb", "windows"])
    parser.add_argument("--project-dir", required=True)
    parser.add_argument("--components")
    parser.add_argument("--files-in")
    parser.add_argument("--build-environment")
    parser.add_argument("--source-tarball")
    parser.add_argument("--output", required=True)
    options = parser.parse_args()
    if options.kind == "windows" and not (options.components and options.files_in):
        parser.error("--kind windows needs --components and --files-in")
    if options.kind == "deb" and not options.build_environment:
        parser.error("--kind deb needs --build-environment")

    project = project_info(options.project_dir)
    artefact_hash = sha256_of(options.artefact)
    artefact_name = os.path.basename(options.artefact)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    timestamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")

    supplier = {"name": project["publisher"], "contact": [project["maintainer"]]}
    program = {
        "type": "application",
        "bom-ref": "corvelle-converter",
        "supplier": supplier,
        "name": "corvelle-converter",
        "version": project["version"],
        "description": "Corvelle Converter, built from this release's source",
        "scope": "required",
        "licenses": [{"expression": "MIT"}],
    }
    if options.source_tarball:
        program["externalReferences"] = [{
            "type": "source-distribution",
            "url": os.path.basename(options.source_tarball),
            "hashes": [{"alg": "SHA-256", "content": sha256_of(options.source_tarball)}],
        }]

    if options.kind == "source":
        program["description"] = "Corvelle Converter's source"
        components = [program]
    elif options.kind == "deb":
        program["evidence"] = {"occurrences": [{"location": "usr/bin/corvelle-converter"}]}
        components = [program] + deb_dependencies(options.artefact, options.build_environment)
    else:
        program["evidence"] = {"occurrences": [{"location": "corvelle-converter.exe"}]}
        program["hashes"] = [{"alg": "SHA-256",
                              "content": sha256_of(os.path.join(options.files_in, "corvelle-converter.exe"))}]
        components = [program] + bundled_components(options.components, options.files_in, options.project_dir)

    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_OID, "corvelle-converter:" + artefact_hash)),
        "version": 1,
        "metadata": {
            "timestamp": timestamp,
            "tools": {"components": [{"type": "application", "name": "scripts/release/sbom.py",
                                      "version": project["version"]}]},
            "component": {
                "type": "file",
                "bom-ref": "artefact",
                "name": artefact_name,
                "version": project["version"],
                "hashes": [{"alg": "SHA-256", "content": artefact_hash}],
            },
            "supplier": supplier,
        },
        "components": components,
        "dependencies": [{"ref": "artefact", "dependsOn": [c["bom-ref"] for c in components]}],
    }
    with open(options.output, "w", encoding="utf-8") as file:
        json.dump(bom, file, indent=2, ensure_ascii=False)
        file.write("\n")


if __name__ == "__main__":
    main()
