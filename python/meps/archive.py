"""Converting an archive on a Dask cluster: ``meps.convert`` mapped over the files.

    >>> from distributed import Client
    >>> import meps.archive
    >>> client = Client("tcp://scheduler:8786")
    >>> results = meps.archive.convert_all(client, inputs, "/archive/png", format="png")
    >>> [r["error"] for r in results if r["error"]]

Each file is one task, converted on some worker into ``out_dir`` (which
every worker must reach, as it must the inputs) under the name the tool's
``--out-dir`` gives it. A file the tool cannot convert is reported in its
result; the batch goes on. An output is renamed into place only once
complete, so a worker that dies mid-file leaves no partial output: Dask
runs the task again on another worker, and reports it only once workers
have died with it more often than ``distributed.scheduler.allowed-failures``
allows.
"""

from __future__ import annotations

import glob
import os
from typing import Iterable, List

import meps
from meps import _meps

__all__ = ["convert_all", "output_paths"]


def output_paths(inputs: Iterable[str], out_dir: str, format: str) -> List[str]:
    """Each input's output in out_dir as ``meps convert --out-dir`` names it:
    its stem and the format's extension ("tif" for "tiff").

    Raises ValueError where two inputs would become one output, as the
    command refuses them.
    """
    extension = _meps.format_extension(format) or format
    outputs = {}
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        output = os.path.join(out_dir, f"{stem}.{extension}")
        if output in outputs:
            raise ValueError(f"{outputs[output]} and {path} would both become {output}")
        outputs[output] = path
    return list(outputs)


_keeps_freed_memory = False


def _convert_reporting(path: str, output: str, options: dict) -> dict:
    """meps.convert's result, or the tool's words for a file it cannot convert."""
    # A worker converts file after file: as the tool does, it keeps the
    # memory it frees, which the kernel would otherwise fault in and zero
    # again for every band (a third of each file's time on a busy machine).
    global _keeps_freed_memory
    if not _keeps_freed_memory:
        _meps.keep_freed_memory()
        _keeps_freed_memory = True
    try:
        result = meps.convert(path, output, **options)
    except meps.Error as error:
        return {"input": path, "output": output, "error": str(error)}
    return {"input": path, **result, "error": None}


def _remove_abandoned_temporaries(outputs: List[str]) -> None:
    """Removes the hidden ``.NAME.XXXXXX`` files beside the outputs that a
    worker killed mid-file left; the run that followed wrote its own."""
    for output in outputs:
        folder, name = os.path.split(output)
        for temporary in glob.glob(os.path.join(glob.escape(folder), f".{glob.escape(name)}.??????")):
            try:
                os.unlink(temporary)
            except FileNotFoundError:
                pass


def convert_all(client, inputs: Iterable, out_dir, *, retries: int = 1, **options) -> List[dict]:
    """Converts every input into out_dir on the client's cluster; one result a file, in order.

    options are ``meps.convert``'s (``format`` by default ``"png"``). A
    result is ``meps.convert``'s dict with ``"input"`` and ``"error"``:
    None, or the tool's words for a file it cannot convert, or the failure
    of a task that failed ``retries`` more times or whose workers died
    (``KilledWorker``).
    """
    inputs = [os.fsdecode(path) for path in inputs]
    out_dir = os.fsdecode(out_dir)
    options = {"format": "png", **options}
    outputs = output_paths(inputs, out_dir, options["format"])
    os.makedirs(out_dir, exist_ok=True)
    futures = client.map(_convert_reporting, inputs, outputs, options=options, pure=False, retries=retries)
    results = []
    for path, output, future in zip(inputs, outputs, futures):
        try:
            results.append(future.result())
        except Exception as error:  # the task's, not the tool's: reported, the batch goes on
            results.append({"input": path, "output": output, "error": f"{path}: {type(error).__name__}: {error}"})
    _remove_abandoned_temporaries(outputs)
    return results
