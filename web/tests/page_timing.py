"""What the page's timing scripts share: a whole process timed from outside, and the page
opened in headless Chromium with the workers asked for."""
import subprocess
import time

from selenium.webdriver.common.by import By

import test_page


def process_milliseconds(args):
    began = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - began) * 1000


def open_with_workers(page, workers=None):
    """The page from file:// with ?workers=N when workers is given (else as many as the
    browser reports cores): the driver, the page's body and how many workers it took."""
    test_page.PAGE = test_page.pathlib.Path(page).resolve()
    url = test_page.PAGE.as_uri() + (f"?workers={workers}" if workers else "")
    driver = test_page.start_browser()
    test_page.open_page(driver, url)
    body = driver.find_element(By.TAG_NAME, "body")
    return driver, body, body.get_attribute("data-workers")
