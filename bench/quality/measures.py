"""Mask measures: IoU, boundary F at a tolerance, mean boundary distance."""
import cv2
import numpy as np


def iou(a, b):
    union = np.count_nonzero(a | b)
    return 1.0 if union == 0 else np.count_nonzero(a & b) / union


def boundary(mask):
    m = mask.astype(np.uint8)
    return (m > 0) & (cv2.erode(m, np.ones((3, 3), np.uint8), borderType=cv2.BORDER_REPLICATE) == 0)


def _distance_to(edge):
    return cv2.distanceTransform((~edge).astype(np.uint8), cv2.DIST_L2, 5)


def boundary_scores(result, truth, tolerances=(1, 2)):
    """Boundary F at each tolerance and the symmetric mean boundary distance."""
    br, bt = boundary(result), boundary(truth)
    nr, nt = np.count_nonzero(br), np.count_nonzero(bt)
    if nr == 0 or nt == 0:
        return [0.0] * len(tolerances), float(max(truth.shape))
    to_truth = _distance_to(bt)[br]
    to_result = _distance_to(br)[bt]
    scores = []
    for d in tolerances:
        precision = np.count_nonzero(to_truth <= d) / nr
        recall = np.count_nonzero(to_result <= d) / nt
        scores.append(0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall))
    return scores, float((to_truth.sum() + to_result.sum()) / (nr + nt))
