#!/usr/bin/env python3
"""Seeds for fuzz_ofdpage from real OFD documents, in the framing ofdpage_fuzzer.cpp reads.

    ofdpage_seeds.py SAMPLES_DIR OUTPUT_DIR

For each document: the content of its first pages and templates, each with the document's
PublicRes and DocumentRes; and again with one image and one embedded font that the content
uses, renamed "media" in the resources so that the fuzzer's file part stands in for it. The
documents are read where they are; only the seeds are written, into the build folder.
"""

import posixpath
import re
import sys
import zipfile
from pathlib import Path

SEPARATOR = b"\n%%\n"
MAX_SEED = 256 << 10  # larger inputs make every mutation slower
MAX_MEDIA = 128 << 10
PAGES, TEMPLATES = 3, 2


class Package:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        # Producers differ in letter case and leading slashes, as the engine allows.
        self.names = {n.lstrip("/").lower(): n for n in self.zip.namelist()}

    def read(self, name):
        real = self.names.get(posixpath.normpath(name.lstrip("/")).lower())
        return self.zip.read(real) if real else None

    def find(self, base, ref):
        """ref relative to the folder of base, else from the root; the path or None."""
        ref = ref.strip()
        if not ref:
            return None
        for candidate in (posixpath.join(posixpath.dirname(base), ref), ref):
            candidate = posixpath.normpath(candidate.lstrip("/"))
            if candidate.lower() in self.names:
                return candidate
        return None

    def by_file_name(self, ref):
        wanted = posixpath.basename(ref.strip().replace("\\", "/")).lower()
        for lower, real in self.names.items():
            if posixpath.basename(lower) == wanted:
                return real
        return None


def texts(xml, element):
    return [m.decode("utf-8", "replace") for m in
            re.findall(rb"<(?:\w+:)?%s\b[^>]*>([^<]*)<" % element, xml)]


def attributes(xml, element, attribute):
    return [m.decode("utf-8", "replace") for m in
            re.findall(rb"<(?:\w+:)?%s\b[^>]*?\b%s=\"([^\"]*)\"" % (element, attribute), xml)]


def renamed(resources, element, file_element, ids, package):
    """resources with the file of the first of ids that has one renamed to "media", and its bytes."""
    for part_index, xml in enumerate(resources):
        for resource_id in ids:
            pattern = re.compile(rb"(<(?:\w+:)?%s\b[^>]*?\bID=\"%s\"[^>]*>.*?<(?:\w+:)?%s>)"
                                 rb"([^<]*)(<)" % (element, re.escape(resource_id.encode()),
                                                   file_element), re.S)
            match = pattern.search(xml)
            if not match:
                continue
            name = package.by_file_name(match.group(2).decode("utf-8", "replace"))
            data = package.zip.read(name) if name else None
            if not data or len(data) > MAX_MEDIA:
                continue
            changed = list(resources)
            changed[part_index] = xml[:match.start(2)] + b"media" + xml[match.end(2):]
            return changed, data
    return None, None


def seeds_of(path):
    package = Package(path)
    ofd = package.read("OFD.xml")
    if ofd is None:
        return
    roots = texts(ofd, b"DocRoot")
    doc_path = package.find("OFD.xml", roots[0]) if roots else None
    document = package.read(doc_path) if doc_path else None
    if document is None:
        return
    common = re.search(rb"<(?:\w+:)?CommonData\b.*?</(?:\w+:)?CommonData>", document, re.S)
    common = common.group(0) if common else b""

    def first_part(element):
        for ref in texts(common, element):
            found = package.find(doc_path, ref)
            if found:
                return package.read(found)
        return b""

    resources = [first_part(b"PublicRes"), first_part(b"DocumentRes")]
    contents = []
    for kind, element, count in (("page", b"Page", PAGES), ("template", b"TemplatePage", TEMPLATES)):
        for index, ref in enumerate(attributes(document, element, b"BaseLoc")[:count]):
            found = package.find(doc_path, ref)
            if found:
                contents.append(("%s%d" % (kind, index), package.read(found)))

    for label, content in contents:
        variants = [("", resources, b"")]
        images = attributes(content, b"ImageObject", b"ResourceID")
        fonts = attributes(content, b"TextObject", b"Font")
        for name, element, file_element, ids in (("-image", b"MultiMedia", b"MediaFile", images),
                                                 ("-font", b"Font", b"FontFile", fonts)):
            changed, media = renamed(resources, element, file_element, dict.fromkeys(ids), package)
            if changed:
                variants.append((name, changed, media))
        for name, parts, media in variants:
            public, document_res = parts
            if len(content) + len(public) + len(document_res) + len(media) > MAX_SEED:
                if media:
                    continue
                document_res = b""  # the journal's DocumentRes alone is 670 KB
            seed = [content, public, document_res, media]
            if any(SEPARATOR in part for part in seed[:3]) or sum(map(len, seed)) > MAX_SEED:
                continue
            yield label + name, SEPARATOR.join(seed)


def main():
    samples, output = Path(sys.argv[1]), Path(sys.argv[2])
    output.mkdir(parents=True, exist_ok=True)
    count = 0
    for path in sorted(samples.glob("*.ofd")):
        try:
            for name, seed in seeds_of(path):
                (output / ("%s-%s" % (path.stem, name))).write_bytes(seed)
                count += 1
        except (zipfile.BadZipFile, OSError) as error:
            print("ofdpage seeds: %s: %s" % (path.name, error), file=sys.stderr)
    print(count)


if __name__ == "__main__":
    main()
