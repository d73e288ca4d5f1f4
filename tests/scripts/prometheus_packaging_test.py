"""The fleet's Prometheus files pass promtool, and the Grafana dashboard is JSON that queries our metrics."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGING = os.path.join(os.path.dirname(__file__), "..", "..", "packaging")
PROMTOOL = shutil.which("promtool")


@unittest.skipUnless(PROMTOOL, "needs Debian's prometheus (scripts/setup installs it)")
class PrometheusFiles(unittest.TestCase):
    def test_the_alert_rules_check(self):
        rules = os.path.join(PACKAGING, "prometheus", "linkweft.rules.yml")
        subprocess.run([PROMTOOL, "check", "rules", rules], check=True, capture_output=True)

    def test_the_scrape_configuration_checks_with_its_token_file(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("prometheus.yml", "linkweft.rules.yml"):
                shutil.copy(os.path.join(PACKAGING, "prometheus", name), folder)
            with open(os.path.join(folder, "linkweft-token.txt"), "w", encoding="utf-8") as token:
                token.write("example\n")
            subprocess.run([PROMTOOL, "check", "config", os.path.join(folder, "prometheus.yml")], check=True,
                           capture_output=True)


class GrafanaDashboard(unittest.TestCase):
    def test_every_panel_queries_linkweft_metrics(self):
        with open(os.path.join(PACKAGING, "grafana", "linkweft-fleet.json"), encoding="utf-8") as source:
            dashboard = json.load(source)
        self.assertTrue(dashboard["panels"])
        for panel in dashboard["panels"]:
            for target in panel["targets"]:
                self.assertIn("linkweft_", target["expr"], panel["title"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
