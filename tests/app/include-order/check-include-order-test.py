#!/usr/bin/env python3
"""The include-order check on small made-up trees: what it lets through and
what it reports, by file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-include-order.py')

# (what the case shows, layers bottom to top, files under app/, whether the
# check passes, texts its report must hold)
CASES = [
    ('own-folder and downward includes pass, from subfolders too',
     ['low', 'high'],
     {'low/Low.hpp': '#pragma once\n#include <app/low/Other.hpp>\n',
      'low/Other.hpp': '#pragma once\n',
      'high/High.cpp': '#include <app/high/High.hpp>\n\n#include <app/low/Low.hpp>\n',
      'high/High.hpp': '#pragma once\n',
      'high/parts/Part.cpp': '#include "app/low/Low.hpp"\n'},
     True, ['2 includes between 2 folders, none reaching up']),
    ('an include of a folder listed above is named by file and line',
     ['low', 'high'],
     {'low/Low.hpp': '#pragma once\n\n#include <app/high/High.hpp>\n',
      'low/deep/Deep.cpp': '// note\n  #  include <app/high/parts/Part.hpp>\n',
      'high/High.hpp': '#pragma once\n#include <app/low/Low.hpp>\n',
      'high/parts/Part.hpp': '#pragma once\n'},
     False, ['app/low/Low.hpp:3: #include <app/high/High.hpp> reaches up from low/ to high/',
             'app/low/deep/Deep.cpp:2: #  include <app/high/parts/Part.hpp> reaches up from low/ to high/']),
    ('folders that include each other are named as a loop with the includes that close it',
     ['a', 'b', 'c'],
     {'a/A.cpp': '#include <app/a/A.hpp>\n#include <app/c/C.hpp>\n',
      'a/A.hpp': '#pragma once\n',
      'b/B.hpp': '#pragma once\n#include <app/a/A.hpp>\n',
      'c/C.hpp': '#pragma once\n\n#include <app/b/B.hpp>\n'},
     False, ['app/a/A.cpp:2: #include <app/c/C.hpp> reaches up from a/ to c/',
             'folders include each other in a loop: a -> c -> b -> a (app/a/A.cpp:2, app/c/C.hpp:3, app/b/B.hpp:2)']),
    ('a folder missing from the layers, or listed but gone, fails',
     ['low', 'gone'],
     {'low/Low.hpp': '#pragma once\n',
      'extra/Extra.hpp': '#pragma once\n#include <app/low/Low.hpp>\n'},
     False, ['extra/ is not listed in', 'gone/ is listed in']),
]


def run_check(layers, files):
    with tempfile.TemporaryDirectory() as root:
        layers_path = os.path.join(root, 'layers.txt')
        with open(layers_path, 'w', encoding='utf-8') as out:
            out.write('# bottom to top\n\n')
            out.writelines(f'{folder}  what lives in {folder}\n' for folder in layers)
        for name, text in files.items():
            path = os.path.join(root, 'app', name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, layers_path, os.path.join(root, 'app')],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


class IncludeOrderCheck(unittest.TestCase):
    def test_cases(self):
        for what, layers, files, passes, expected in CASES:
            with self.subTest(what):
                status, report = run_check(layers, files)
                self.assertEqual(status == 0, passes, report)
                for text in expected:
                    self.assertIn(text, report)


if __name__ == '__main__':
    unittest.main()
